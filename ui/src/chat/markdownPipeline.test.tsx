import { renderToStaticMarkup } from 'react-dom/server';
import Markdown, { type Components } from 'react-markdown';
import rehypeHighlight from 'rehype-highlight';
import remarkGfm from 'remark-gfm';
import { describe, expect, it } from 'vitest';
import { renderMarkdown } from './markdownPipeline';

// components that show what they are given, so a difference in the props passed shows too
const components: Components = {
  pre: ({ node, children }) => <pre data-node={node?.tagName}>{children}</pre>,
  code: ({ node: _node, className, children }) => <code className={className ?? 'inline'}>{children}</code>,
  a: ({ node: _node, href, title, children }) => (
    <a href={href} title={title}>
      {children}
    </a>
  ),
};

const library = (text: string) =>
  renderToStaticMarkup(
    <Markdown remarkPlugins={[remarkGfm]} rehypePlugins={[rehypeHighlight]} components={components}>
      {text}
    </Markdown>,
  );
const shared = (text: string) => renderToStaticMarkup(renderMarkdown(text, components));

describe('the shared markdown pipeline', () => {
  it.each([
    ['emphasis and inline code', 'A *word*, a **word**, ~~gone~~ and `code`.'],
    ['known language', '```js\nconst value = compute(1, "text"); // note\n```'],
    ['unknown language and none', '```nosuchlang\nx = 1\n```\n\n```\nplain\n```'],
    ['tables and task lists', '| a | b |\n| :- | -: |\n| 1 | 2 |\n\n- one\n- [x] two\n\n1. three'],
    ['links and autolinks', '[site](https://example.com "t") [note](notes/a.md) www.example.com <mailto:a@b.c>'],
    ['unsafe addresses', '[run](javascript:alert(1)) ![pic](data:image/png;base64,AA) [v](vbscript:x)'],
    ['raw HTML as text', 'Hi <img src=x onerror="alert(1)"> <b>bold</b>\n\n<div>block</div>'],
    ['footnotes and headings', '# Title\n\nText[^1].\n\n[^1]: The note.'],
  ])('%s: the same markup as <Markdown>', (_name, text) => {
    expect(shared(text)).toBe(library(text));
  });

  it('blocks rendered one after another stay independent', () => {
    const first = shared('```js\nlet a = 1;\n```');
    shared('[^1]\n\n[^1]: x');
    expect(shared('```js\nlet a = 1;\n```')).toBe(first);
  });
});
