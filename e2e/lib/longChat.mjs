// A long chat as a user builds one: markdown replies of every kind, one of them ~100 KB.
// Shared by the end-to-end tests and the benchmarks; no dependencies.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { appDataDir } from './app.mjs';

// Paragraphs with emphasis and links, lists, tables and fenced code, about `bytes` long.
export function markdownReply(bytes, tag = 'r') {
  const parts = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    let part;
    if (i % 6 === 2) part = `\`\`\`js\nconst ${tag}Value${i} = compute(${i}, "text"); // step ${i}\nconsole.log(${tag}Value${i});\n\`\`\`\n\n`;
    else if (i % 6 === 4) part = `- item **${tag} ${i}** with \`code\`\n- another item of the list ${i}\n  - nested under it\n\n`;
    else if (i % 12 === 5) part = `| key | value |\n| --- | --- |\n| ${tag}${i} | **${i}** |\n\n`;
    else part = `Paragraph ${i} of ${tag} explains a point in plain words, with *emphasis*, **strong words** and a [link](https://example.com/${i}). `.repeat(2) + '\n\n';
    parts.push(part);
    size += part.length;
  }
  return parts.join('').trimEnd();
}

// The last reply ends with a fenced block that names its language, so "highlighted" can be seen.
export const LAST_CODE = 'const finalAnswer = 42; // the end';

/** A stored conversation of `count` messages; the reply at `longAt` is about `longBytes` long. */
export function longConversation({ id = 'conv-1700000000000', count = 24, longAt = 11, longBytes = 100_000 } = {}) {
  const messages = [];
  const t0 = 1_700_000_000_000;
  for (let i = 0; i < count; i++) {
    const user = i % 2 === 0;
    let content;
    if (user) content = i === 0 ? 'Explain the project in depth' : `Question ${i / 2}: and what about **part ${i}**?`;
    else if (i === longAt) content = markdownReply(longBytes, `long${i}`);
    else content = markdownReply(1500, `m${i}`);
    if (i === count - 1) content += `\n\nTo finish:\n\n\`\`\`js\n${LAST_CODE}\n\`\`\``;
    messages.push({ id: `${t0 + i}-m${i}`, role: user ? 'user' : 'assistant', content, timestamp: t0 + i * 1000 });
  }
  return {
    id,
    title: messages[0].content,
    created_at: t0,
    updated_at: t0 + count * 1000,
    message_count: messages.length,
    messages,
  };
}

/** Writes a conversation where the app keeps them, as if an earlier session had saved it. */
export function storeConversation(dirs, conversation) {
  const folder = path.join(appDataDir(dirs), 'conversations');
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, `${conversation.id}.json`), JSON.stringify(conversation, null, 2));
}
