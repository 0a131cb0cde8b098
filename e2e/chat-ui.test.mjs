// The chat panel in the real window with the fake tool: a whole turn, files it writes,
// questions, history across a restart, mentions and links, with screenshots.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { appDataDir, launchApp, makeDirs } from './lib/app.mjs';
import { clickRevealed } from './lib/pointer.mjs';
import { plainSettings, signIn } from './lib/user.mjs';
const SHOTS = process.env.NORVU_SHOTS_DIR;

async function readyVault() {
  const dirs = await makeDirs();
  signIn(dirs.home);
  const vault = path.join(dirs.root, 'vault');
  await mkdir(vault, { recursive: true });
  return { dirs, vault };
}

function launch(dirs, vault) {
  return launchApp({ dirs, fakeClaude: true, settings: plainSettings(vault) });
}

const scenario = (vault, value) => writeFile(path.join(vault, '.fake-claude-scenario.json'), JSON.stringify(value));
const assistant = (...content) => ({ json: { type: 'assistant', message: { role: 'assistant', content } } });
const toolResult = (id, content) => ({ json: { type: 'user', message: { content: [{ type: 'tool_result', tool_use_id: id, content }] } } });

async function waitFor(app, css, timeout = 15000) {
  await app.driver.wait(async () => (await app.driver.findElements(By.css(css))).length > 0, timeout, `${css} never showed`);
  return app.driver.findElement(By.css(css));
}

async function texts(app, css) {
  return app.driver.executeScript(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, css);
}

async function inputReady(app) {
  const field = await waitFor(app, '.divavodi-textarea');
  await app.driver.wait(async () => (await field.getAttribute('disabled')) === null, 15000, 'the input stayed disabled');
  return field;
}

async function type(app, text) {
  const field = await inputReady(app);
  await field.sendKeys(text);
  return field;
}

async function send(app, text) {
  const field = await type(app, text);
  await field.sendKeys(Key.ENTER);
}

// Records the page's read_directory answers, so a test sees what the tree was given.
async function watchListings(app) {
  await app.driver.executeScript(`
    window.__listings = [];
    const asked = new Map();
    document.addEventListener('__norvu_ipc_req', (e) => {
      const [head, args] = [e.detail.slice(0, e.detail.indexOf('\\n')), e.detail.slice(e.detail.indexOf('\\n') + 1)];
      const [id, cmd] = head.split(':');
      if (cmd === 'read_directory') asked.set(id, JSON.parse(args).path);
    });
    document.addEventListener('__norvu_ipc_res', (e) => {
      const id = e.detail.slice(0, e.detail.indexOf(':'));
      if (!asked.has(id) || e.detail.charAt(id.length + 1) !== 'o') return;
      const names = JSON.parse(e.detail.slice(id.length + 2)).map((entry) => entry.name);
      window.__listings.push({ path: asked.get(id), names });
    });`);
}

async function setTheme(app, mode) {
  const want = { light: 'Theme: Light', dark: 'Theme: Dark' }[mode];
  for (let i = 0; i < 3; i++) {
    const button = await waitFor(app, 'button[title^="Theme: "]');
    if ((await button.getAttribute('title')) === want) return;
    await button.click();
  }
}

async function shot(app, name) {
  await app.quiet();
  const file = await app.screenshot(`chat-${name}`);
  if (SHOTS) {
    await mkdir(SHOTS, { recursive: true });
    await writeFile(path.join(SHOTS, `${name}.png`), await readFile(file));
  }
}

async function openHistory(app) {
  if ((await app.driver.findElements(By.css('.divavodi-history-menu'))).length) return;
  await (await waitFor(app, 'button[title="Conversation history"]')).click();
  await waitFor(app, '.divavodi-history-menu');
}

const storedConversations = async (dirs) => {
  const folder = path.join(appDataDir(dirs), 'conversations');
  if (!existsSync(folder)) return [];
  const names = (await readdir(folder)).filter((n) => n.endsWith('.json'));
  return Promise.all(names.map(async (n) => JSON.parse(await readFile(path.join(folder, n), 'utf8'))));
};

const stdinLines = (vault) =>
  readFileSync(path.join(vault, '.fake-claude.log.stdin'), 'utf8').trim().split('\n').map((l) => JSON.parse(l).message.content[0].text);
const runArgs = (vault) =>
  readFileSync(path.join(vault, '.fake-claude.log'), 'utf8').trim().split('\n').map(JSON.parse).filter((l) => l.args?.[0] === '-p').map((l) => l.args);

test('a whole turn: text, cards, a written file the tree reloads, links that keep the window, history across a restart', async () => {
  const { dirs, vault } = await readyVault();
  const notePath = path.join(vault, 'new-note.md');
  await scenario(vault, {
    run: [
      { read_line: true },
      { init: 'tool-a' },
      assistant({ type: 'thinking', thinking: 'plan' }, { type: 'text', text: "I'll write the note.\n\n" }),
      assistant({ type: 'tool_use', id: 'w1', name: 'Write', input: { file_path: notePath, content: '# New' } }),
      { write_file: 'new-note.md', content: '# New\n' },
      toolResult('w1', 'File created successfully'),
      assistant({ type: 'tool_use', id: 'b1', name: 'Bash', input: { command: 'ls -la' } }),
      { json: { type: 'user', message: { content: [{ type: 'tool_result', tool_use_id: 'b1', content: 'no such dir', is_error: true }] } } },
      assistant({
        type: 'text',
        text: 'Created [the note](new-note.md), see [the docs](https://example.com/docs).\n\n```js\nconst answer = 42;\n```\n',
      }),
      { result: 'Created the note.' },
    ],
    resume: [{ read_line: true }, { init: 'tool-a' }, { echo: true }, { result: 'ok' }],
  });
  let app = await launch(dirs, vault);
  try {
    // started up: the welcome screen and a chat input that takes text
    await waitFor(app, '.divavodi-welcome');
    await inputReady(app);
    await watchListings(app);
    // the markdown libraries wait for the chat's first use: start-up and idle do not pay for them
    const markdownChunks = /ChatMarkdownImpl-|remark-gfm-|rehype-highlight-/;
    const resources = () => readFileSync(path.join(dirs.root, 'resources.log'), 'utf8');
    assert.doesNotMatch(resources(), markdownChunks, 'start-up loaded the chat markdown');
    const before = await app.driver.getCurrentUrl();
    await send(app, 'Write a new note please');

    await app.driver.wait(async () => (await texts(app, '.divavodi-message-assistant')).some((t) => t.includes('Created the note')), 15000, 'the reply never finished');
    await app.driver.wait(async () => (await texts(app, '.divavodi-status'))[0] === 'Ready', 15000, 'the status never showed Ready');
    const labels = await texts(app, '.divavodi-message-assistant .divavodi-tool-label');
    assert.deepEqual(labels, ['Write: .../vault/new-note.md', 'Bash: ls -la']);
    assert.deepEqual(await texts(app, '.divavodi-thinking-done'), [' Completed with errors']);
    assert.equal(readFileSync(notePath, 'utf8'), '# New\n');
    // the tree is reloaded half a second after the Write's result and lists the new file
    await app.driver.wait(
      async () => (await app.driver.executeScript('return window.__listings')).some((l) => l.path === vault && l.names.includes('new-note.md')),
      15000,
      'the tree was never reloaded with the new file',
    );
    // the reply's markdown is drawn once its lazy libraries have loaded
    await app.driver.wait(
      async () => JSON.stringify(await texts(app, '.divavodi-code-language')) === '["js"]',
      15000,
      'the code block never got its language label',
    );
    assert.match(resources(), /ChatMarkdownImpl-/);
    // nothing of the warm-up is left in the page
    assert.equal(await app.driver.executeScript(`return document.querySelectorAll('.divavodi-markdown:not(.divavodi-message .divavodi-markdown)').length`), 0);

    await setTheme(app, 'light');
    await shot(app, 'finished-turn-light');
    await setTheme(app, 'dark');
    await shot(app, 'finished-turn-dark');
    await setTheme(app, 'light');

    // a relative link leaves the window where it was; an outside one goes to the system browser
    // (the second click's answer comes after whatever the first one started)
    await app.driver.findElement(By.linkText('the note')).click();
    await app.driver.findElement(By.linkText('the docs')).click();
    const openerLog = path.join(dirs.root, 'opener.log');
    await app.driver.wait(async () => existsSync(openerLog) && readFileSync(openerLog, 'utf8').includes('https://example.com/docs'), 15000, 'the outside link never reached the system browser');
    assert.equal(await app.driver.getCurrentUrl(), before);
    assert.ok((await texts(app, '.divavodi-message-assistant')).some((t) => t.includes('Created the note')));

    // the conversation is saved a second after the reply and shows in the history
    // (a save a second after the user's message may come first, with the message alone)
    await app.driver.wait(async () => {
      const stored = await storedConversations(dirs);
      return stored.length === 1 && stored[0].message_count === 2;
    }, 15000, 'the reply was never saved');
    const [saved] = await storedConversations(dirs);
    assert.equal(saved.title, 'Write a new note please');
    assert.equal(saved.messages[1].toolCalls[0].name, 'Write');
    await openHistory(app);
    await app.driver.wait(async () => (await texts(app, '.divavodi-history-title')).includes('Write a new note please'), 15000, 'not in the history');
  } finally {
    await app.close({ keepDirs: true });
  }

  app = await launch(dirs, vault);
  try {
    await waitFor(app, '.divavodi-welcome');
    assert.equal((await app.driver.findElements(By.css('.divavodi-welcome'))).length, 1);
    await openHistory(app);
    await app.driver.wait(async () => (await texts(app, '.divavodi-history-title')).includes('Write a new note please'), 15000, 'not in the history');
    await app.driver.findElement(By.css('.divavodi-history-text')).click();
    await app.driver.wait(async () => (await texts(app, '.divavodi-message-user')).includes('Write a new note please'), 15000, 'the stored conversation did not open');
    assert.deepEqual(await texts(app, '.divavodi-message-assistant .divavodi-tool-label'), ['Write: .../vault/new-note.md', 'Bash: ls -la']);

    // rename through the pencil at once: the reopened conversation is not saved back over it
    await openHistory(app);
    const historyItem = () => app.driver.findElement(By.css('.divavodi-history-item'));
    await clickRevealed(app.driver, historyItem, 'button[title="Rename"]', { message: 'the Rename button never took a click' });
    const input = await waitFor(app, '.divavodi-history-rename');
    // the field opens with its text selected, so typing replaces it
    await input.sendKeys('Renamed chat', Key.ENTER);
    await app.driver.wait(async () => (await texts(app, '.divavodi-history-title')).includes('Renamed chat'), 15000, 'the rename did not show');
    assert.equal((await storedConversations(dirs))[0].title, 'Renamed chat');

    // delete without confirmation: the open conversation gives way to the welcome screen
    await clickRevealed(app.driver, historyItem, 'button[title="Delete"]', { message: 'the Delete button never took a click' });
    await app.driver.wait(async () => (await storedConversations(dirs)).length === 0, 15000, 'never deleted');
    await waitFor(app, '.divavodi-welcome');
    // the history list reloads after the delete answers
    await app.driver.wait(
      async () => JSON.stringify(await texts(app, '.divavodi-history-empty')) === '["No conversations yet"]',
      15000,
      'the history never showed it empty',
    );
  } finally {
    await app.close();
  }
});

test('a question is answered by clicking and the resumed run receives the exact "My answers:" line', async () => {
  const { dirs, vault } = await readyVault();
  const questions = [
    {
      header: 'Format',
      question: 'Which format should the summary use?',
      multiSelect: false,
      options: [
        { label: 'Bullets', description: 'Short points' },
        { label: 'Prose', description: 'Paragraphs' },
      ],
    },
    { header: 'Sections', question: 'Which sections?', multiSelect: true, options: [{ label: 'Intro' }, { label: 'Risks' }, { label: 'Costs' }] },
  ];
  await scenario(vault, {
    run: [
      { read_line: true },
      { init: 'tool-q' },
      assistant({ type: 'tool_use', id: 'r1', name: 'Read', input: { file_path: path.join(vault, 'plan.md') } }),
      toolResult('r1', 'line one\nline two'),
      assistant({ type: 'text', text: 'Before I start:' }),
      assistant({ type: 'tool_use', id: 'q1', name: 'AskUserQuestion', input: { questions } }),
    ],
    resume: [{ read_line: true }, { init: 'tool-q' }, { echo: true }, { result: 'ok' }],
  });
  const app = await launch(dirs, vault);
  try {
    await send(app, 'Summarise plan.md');
    await waitFor(app, '.divavodi-question-form');
    // the text of the asking run stays hidden while the question is open
    assert.equal((await texts(app, '.divavodi-message-assistant')).some((t) => t.includes('Before I start')), false);
    const option = async (question, label) => {
      const groups = await app.driver.findElements(By.css('.divavodi-question'));
      return groups[question].findElement(By.xpath(`.//button[.//span[text()=${JSON.stringify(label)}]]`));
    };
    // A click can land while the reply's list scrolls under it: click until the option shows the mark wanted.
    const markOf = async (question, label) => (await option(question, label)).findElement(By.css('.divavodi-question-mark')).getText();
    const choose = async (question, label, mark) => {
      for (let tries = 0; tries < 5; tries++) {
        if ((await markOf(question, label)) === mark) return;
        await (await option(question, label)).click();
        await app.driver.wait(async () => (await markOf(question, label)) === mark, 3000).catch(() => {});
      }
      assert.fail(`${label} never showed ${mark}`);
    };
    await (await option(0, 'Bullets')).click();
    await choose(0, 'Prose', '●');
    await choose(1, 'Risks', '☑');
    await choose(1, 'Intro', '☑');
    await choose(1, 'Something else', '☑');
    assert.deepEqual(await texts(app, '.divavodi-question-mark'), ['○', '●', '○', '☑', '☑', '☐', '☑']);
    const other = await waitFor(app, '.divavodi-question-other-input');
    await other.sendKeys('Timeline');
    await setTheme(app, 'light');
    await shot(app, 'question-light');
    await setTheme(app, 'dark');
    await shot(app, 'question-dark');
    await setTheme(app, 'light');
    await app.driver.findElement(By.css('.divavodi-question-submit')).click();

    await app.driver.wait(async () => (await texts(app, '.divavodi-message-assistant')).some((t) => t.includes('You said: My answers:')), 15000, 'the resumed run never answered');
    assert.deepEqual(stdinLines(vault), [
      'Summarise plan.md',
      'My answers:\nFormat: Prose\nSections: Risks, Intro, Other: Timeline',
    ]);
    const args = runArgs(vault);
    assert.deepEqual(args[1].slice(-2), ['--resume', 'tool-q']);
    const users = await texts(app, '.divavodi-message-user');
    assert.equal(users[1], 'Format: Prose\nSections: Risks, Intro, Other: Timeline');
  } finally {
    await app.close();
  }
});

test('"@" offers vault entries and inserts @name; a streaming reply shows its tool calls as they run', async () => {
  const { dirs, vault } = await readyVault();
  await mkdir(path.join(vault, 'projects'));
  await writeFile(path.join(vault, 'projects', 'Road map.md'), '');
  await writeFile(path.join(vault, 'plan.md'), '');
  await scenario(vault, [
    { read_line: true },
    { init: 'tool-s' },
    assistant({ type: 'text', text: 'Looking at the **road map** now.\n\nFirst I read it, then I' }),
    assistant({ type: 'tool_use', id: 'r1', name: 'Read', input: { file_path: path.join(vault, 'projects', 'Road map.md') } }),
    toolResult('r1', '# Road map'),
    assistant({ type: 'tool_use', id: 'g1', name: 'Grep', input: { pattern: 'TODO' } }),
    { sleep_ms: 6000 },
    { result: 'ok' },
  ]);
  const app = await launch(dirs, vault);
  try {
    const field = await type(app, 'Compare @');
    await app.driver.wait(async () => (await texts(app, '.divavodi-mention-name')).length >= 3, 15000, 'no mention list');
    const names = await texts(app, '.divavodi-mention-name');
    // folders first; the task views add their own folders to every vault
    assert.ok(names.includes('projects') && names.indexOf('projects') < names.indexOf('plan.md'), names.join(','));
    assert.ok(names.includes('plan.md') && names.includes('Road map.md'), names.join(','));
    await field.sendKeys('Road');
    await app.driver.wait(async () => (await texts(app, '.divavodi-mention-name'))[0] === 'Road map.md', 15000, 'no match for Road');
    await field.sendKeys(Key.ENTER);
    assert.equal(await field.getAttribute('value'), 'Compare @"Road map.md" ');
    assert.deepEqual(await texts(app, '.divavodi-mention-chip'), ['@"Road map.md"']);
    await field.sendKeys('and @pl');
    await app.driver.wait(async () => (await texts(app, '.divavodi-mention-name'))[0] === 'plan.md', 15000, 'no match for pl');
    await field.sendKeys(Key.TAB);
    assert.equal(await field.getAttribute('value'), 'Compare @"Road map.md" and @plan.md ');
    await field.sendKeys(Key.ENTER);

    await app.driver.wait(async () => (await texts(app, '.divavodi-thinking-current')).some((t) => t.startsWith('Grep: TODO')), 15000, 'the running call never showed');
    assert.equal(await (await waitFor(app, '.divavodi-status')).getText(), 'Processing...');
    assert.deepEqual(await texts(app, '.divavodi-thinking-count'), ['1/2']);
    await setTheme(app, 'light');
    await shot(app, 'streaming-light');
    await setTheme(app, 'dark');
    await shot(app, 'streaming-dark');
    assert.deepEqual(stdinLines(vault), ['Compare @"Road map.md" and @plan.md']);
  } finally {
    await app.close();
  }
});

test('a resumed run whose tool session is gone says so, and the next message starts a fresh session', async () => {
  const { dirs, vault } = await readyVault();
  await scenario(vault, {
    run: [{ read_line: true }, { init: 'tool-gone' }, { echo: true }, { result: 'ok' }],
    // what the tool does for a --resume of a session it no longer has
    resume: [
      { read_line: true },
      { json: { type: 'result', subtype: 'error_during_execution', is_error: true } },
      { stderr: 'No conversation found with session ID: tool-gone' },
    ],
  });
  const app = await launch(dirs, vault);
  try {
    await send(app, 'first');
    await app.driver.wait(async () => (await texts(app, '.divavodi-message-assistant')).some((t) => t.includes('You said: first')), 15000, 'no first reply');
    await app.driver.wait(async () => (await texts(app, '.divavodi-status'))[0] === 'Ready', 15000, 'first run never ended');
    await send(app, 'second');
    const banner = await waitFor(app, '.chat-panel__error-text');
    await app.driver.wait(async () => (await banner.getText()).includes('no longer exists'), 15000, 'no banner for the lost session');
    await app.driver.wait(async () => (await texts(app, '.divavodi-status'))[0] === 'Ready', 15000, 'second run never ended');
    await send(app, 'third');
    await app.driver.wait(async () => (await texts(app, '.divavodi-message-assistant')).some((t) => t.includes('You said: third')), 15000, 'no fresh reply');
    const args = runArgs(vault);
    assert.deepEqual(args.map((a) => a.includes('--resume')), [false, true, false]);
  } finally {
    await app.close();
  }
});
