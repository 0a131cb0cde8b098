import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import Markdown from 'react-markdown';
import rehypeHighlight from 'rehype-highlight';
import remarkGfm from 'remark-gfm';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setupHarness } from '../test/harness';
import type { FakeBridge } from '../test/fakeBridge';
import { CanvasPreview } from './CanvasPreview';
import { HtmlPreview } from './HtmlPreview';
import { ImagePreview } from './ImagePreview';
import { MarkdownPreview, PiecewiseMarkdown } from './MarkdownPreview';
import { PdfPreview } from './PdfPreview';
import { PptxPreview } from './PptxPreview';
import { parseFrontmatter } from './frontmatter';
import { markdownComponents } from './markdownComponents';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = setupHarness();
});

function markdown(text: string, onLinkClick = vi.fn()) {
  const { frontmatter, body } = parseFrontmatter(text);
  const view = render(<MarkdownPreview body={body} frontmatter={frontmatter} onLinkClick={onLinkClick} />);
  return { ...view, onLinkClick };
}

// Blocks whose meaning depends on their neighbours: each must render as it does in the whole note.
const SECTION = [
  '## Section',
  'A paragraph with a [reference link][ref] and a [second one][Other Ref], citing a note[^n].',
  '```npm ci``` installs the packages.',
  '- loose item one\n\n- loose item two\n\n  still item two',
  '1. first\n\n2. second',
  '```js\nconst a = 1;\n\n\nconst b = 2;\n```',
  '<!-- a comment\n\nover a blank line -->',
  '> quoted\n> text',
  '| a | b |\n| - | - |\n| 1 | 2 |',
  '    indented code\n\n    after a blank',
  'Setext heading\n---',
  '~~~\nfence of tildes\n\n~~~',
].join('\n\n');

// happy-dom lays nothing out: a stand-in that reports the pieces it is told to as in view.
function viewReporting(inView: (i: number) => boolean) {
  const Observer = class {
    constructor(private report: (entries: unknown[]) => void) {}
    observe(el: HTMLElement) {
      const i = Number(el.dataset.piece);
      queueMicrotask(() => act(() => this.report([{ target: el, isIntersecting: inView(i) }])));
    }
    disconnect() {}
  };
  vi.stubGlobal('IntersectionObserver', Observer);
}

describe('MarkdownPreview of a long note', () => {
  const body = `${Array.from({ length: 80 }, () => SECTION).join('\n\n')}\n\n[ref]: https://example.com/a\n[other ref]: https://example.com/b\n  "A title"\n\n[^n]: The note.\n`;
  const blocks = (root: Element) =>
    [...root.querySelectorAll(':scope > .markdown-pieces > .markdown-piece > *')].map((e) => e.outerHTML);
  afterEach(() => vi.unstubAllGlobals());

  it('renders its pieces to the same blocks as the note in one go', async () => {
    viewReporting(() => true);
    // over the size rendered in one go
    expect(body.length).toBeGreaterThan(24 * 1024);
    const whole = render(
      <Markdown remarkPlugins={[remarkGfm]} rehypePlugins={[rehypeHighlight]} components={markdownComponents(() => {})}>
        {body}
      </Markdown>,
    ).container;
    const expected = [...whole.children].map((e) => e.outerHTML);
    const { container } = markdown(body);
    const shown = container.querySelector('.markdown-body')!;
    await waitFor(() => expect(blocks(shown).length).toBe(expected.length), { timeout: 20000 });
    expect(blocks(shown)).toEqual(expected);
  }, 30000);

  it('parses and shows only the pieces near the view', async () => {
    viewReporting((i) => i < 2);
    const { container } = markdown(body);
    const pieces = () => [...container.querySelectorAll('.markdown-piece')] as HTMLElement[];
    await waitFor(() => expect(pieces().filter((p) => p.dataset.shown).length).toBe(2));
    expect(pieces().length).toBeGreaterThan(6);
    // the others are empty boxes that hold their place
    expect(
      pieces()
        .slice(2)
        .every((p) => p.childElementCount === 0 && p.style.height !== ''),
    ).toBe(true);
  });
});

// Notes whose blocks run over blank lines or depend on what comes before or after them.
const codeLines = Array.from({ length: 30 }, (_, i) => `line ${i}\n`).join('\n');
const TRICKY: [string, string][] = [
  [
    'a paragraph that starts with inline code, then a fence',
    'Intro.\n\n```npm ci``` installs the packages.\n\n```sh\nnpm ci\n\nnpm test\n```\n\nProse after[^n].\n\nMore prose.\n\n[^n]: A note.\n',
  ],
  ['a tilde fence holding a backtick one', 'Intro.\n\n~~~\n```\n\nstill code\n~~~\n\nAfter.\n\n```\nreal\n\n```\n'],
  [
    'a fence of four backticks',
    '````md\n```\ninner\n\n```\n````\n\nAfter.\n\n````\ncode\n```\n\nstill code\n````\n\nEnd.',
  ],
  ['a closing line with text after it', '```\ncode\n``` no close\n\nstill\n```\n\nAfter.'],
  [
    'indented fences',
    '   ```\n   code\n\n   ```\n\n    ```\n    indented code, not a fence\n\nAfter.\n\n```\nreal\n\n   ```\n\nEnd.\n\n\t```\n\nTab.',
  ],
  ['an unclosed fence', 'Before.\n\nText.\n\n```js\nlet a = 1;\n\nlet b = 2;\n\n# not a heading\n\n[^x] not a call'],
  ['a code block longer than a piece', `Before.\n\n\`\`\`\n${codeLines}\`\`\`\n\nAfter.\n\n${codeLines}`],
  [
    'HTML blocks over blank lines',
    [
      'Intro.',
      '<?php\n\necho 1;\n\n?>',
      '<!-- a comment\n\n```\n\nover blank lines -->',
      '<pre>\n\nraw\n\n</pre>',
      '<!DOCTYPE\n\nhtml>',
      '<![CDATA[\n\nx\n\n]]>',
      '<div>\n```\n</div>',
      '<custom-tag>\n```',
      'A paragraph\n<span>\n```\ncode\n\n```',
      '```\nfence\n\n```',
      'After.',
    ].join('\n\n'),
  ],
  [
    'lists at a cut',
    '- a\n\n- b\n\n  continued b\n\n1. one\n\n2. two\n\n   ```\n   in item\n\n   ```\n\n* x\n\n+ y\n\nPara.\n\n- item\n  ```\n  unclosed in item\n\nParagraph after.\n\n```\nreal code\n\nmore\n```\n\n10.  wide\n\n     ```\n     code\n\n     ```\n\nEnd.',
  ],
  ['tables at a cut', 'Intro.\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\n| c |\n| - |\n| 3 |\n\nAfter.'],
  ['block quotes at a cut', '> quote\n>\n> ```\n> code\n\n> next\n\n> ```\nlazy?\n\n```\nreal\n\n```\n\nAfter.'],
  [
    'footnotes over the whole note',
    [
      'First[^a] and[^b].',
      'Middle[^a] again, `[^b]` in code and \\[^b] escaped.',
      '[^a]: Note A\n\n    with a second paragraph\n\n        and code',
      '[^b]: Note B cites[^c].',
      '```\n[^a] in a fence\n```',
      'Later[^c] and[^a].',
      '[^c]: Note C',
      '[^unused]: Not cited',
      'End.',
    ].join('\n\n'),
  ],
  [
    'link definitions used elsewhere',
    '[first][r] and [x].\n\nText.\n\n[r]: /one \'T\'\n\n[R]: /dup\n\n[x]:\n/two\n\n> [q]: /quoted\n\nEnd [r] [q] [y].\n\n[y]: /why\n"Title"',
  ],
  ['footnotes cited again in later pieces', 'A[^a].\n\nB[^b][^a].\n\nC[^a] and[^a].\n\nD[^b].\n\n[^a]: x\n[^b]: y\n'],
  [
    'containers in containers',
    '- a\n  > ```\n  > quoted code\n\n  more in item\n\n  ```\n  fenced in item\n\n  ```\n\n- b\n\n  - nested\n\n        indented in nested\n\n    ```\n    x\n\n    ```\n\nAfter.',
  ],
  // what may start after a block quote, after indented code, on a lazy line, after a definition
  ['a list after a block quote', '> q\n10.  z\n\n1. x\n\n> q\n2. y\n\n    ```\n\nAfter.'],
  ['a list after indented code', '    code\n\n10.  z\n\n- a\n\nAfter.'],
  ['a tag on a lazy line', 'Intro.\n\n- a\n</pre>\n``` x\n\n| - | - |'],
  ['indented text after a definition', '[r]: /u\n    ```\n[s]: /s "t"\n\n[s] [r]\n\nAfter.'],
  [
    'line ends of CRLF',
    'Intro[^a].\r\n\r\n```\r\ncode\r\n\r\n```\r\n\r\n- a\r\n\r\n- b\r\n\r\n<!--\r\n\r\n-->\r\n\r\nAfter[^a].\r\n\r\n[^a]: Note.\r\n',
  ],
];

describe('MarkdownPreview of a long note, piece by piece', () => {
  afterEach(() => vi.unstubAllGlobals());
  const components = markdownComponents(() => {});
  const blocks = (root: Element) => [...root.children].map((e) => e.outerHTML);

  // a piece size of 1 cuts wherever a cut is allowed; 40 leaves some blocks together
  it.each(TRICKY.flatMap(([name, note]) => [1, 40].map((size): [string, number, string] => [name, size, note])))(
    '%s (pieces of %i) reads as the whole note',
    async (_, size, note) => {
      viewReporting(() => true);
      const whole = render(
        <Markdown remarkPlugins={[remarkGfm]} rehypePlugins={[rehypeHighlight]} components={components}>
          {note}
        </Markdown>,
      ).container;
      const { container } = render(
        <div className="markdown-preview">
          <PiecewiseMarkdown body={note} components={components} pieceSize={size} />
        </div>,
      );
      const pieces = () => [...container.querySelectorAll<HTMLElement>('.markdown-piece')];
      await waitFor(() => expect(pieces().every((p) => p.dataset.shown)).toBe(true));
      if (size === 1) expect(pieces().length).toBeGreaterThan(1);
      expect(pieces().flatMap(blocks)).toEqual(blocks(whole));
    },
  );
});

describe('MarkdownPreview', () => {
  it('shows the properties in order: tags, a boolean badge, numbers in shortest form, texts', () => {
    const { container } = markdown('---\ntags: [a, b]\ndraft: true\nratio: 1.10\ntitle: "Hi"\n---\n# Body');
    const rows = [...container.querySelectorAll('.properties-panel__row')];
    expect(rows.map((r) => r.querySelector('.properties-panel__key')!.textContent)).toEqual([
      'tags',
      'draft',
      'ratio',
      'title',
    ]);
    expect([...rows[0].querySelectorAll('.properties-panel__tag')].map((t) => t.textContent)).toEqual(['a', 'b']);
    expect(rows[1].querySelector('.properties-panel__bool--true')!.textContent).toBe('✓');
    expect(rows[2].querySelector('.properties-panel__value')!.textContent).toBe('1.1');
    expect(rows[3].querySelector('.properties-panel__value')!.textContent).toBe('Hi');
    expect(screen.getByRole('heading', { name: 'Body' })).toBeTruthy();
  });

  it.each([
    ['an empty block', '---\n\n---\ntext'],
    ['no block', 'text'],
  ])('%s shows no panel', (_, text) => {
    const { container } = markdown(text);
    expect(container.querySelector('.properties-panel')).toBeNull();
    expect(container.querySelector('.markdown-body')!.textContent).toBe('text');
  });

  it('hands each link target to the pane and never follows it', () => {
    const { container, onLinkClick } = markdown(
      '[space](<my note.md>) [cn](笔记.md) [web](https://example.com/x) [head](#part) [empty]() [file](file:///etc/passwd)',
    );
    const clicks = [...container.querySelectorAll('a')].map((a) => {
      const ev = new MouseEvent('click', { bubbles: true, cancelable: true });
      a.dispatchEvent(ev);
      return ev.defaultPrevented;
    });
    expect(clicks).toEqual([true, true, true, true, true, true]);
    expect(onLinkClick.mock.calls.map((c) => c[0])).toEqual([
      'my%20note.md',
      '%E7%AC%94%E8%AE%B0.md',
      'https://example.com/x',
      '#part',
    ]);
  });

  it('shows raw HTML as text, task boxes read-only, and colours only named known languages', () => {
    const { container } = markdown(
      '<b onclick="x()">bold</b>\n\n- [x] done\n- [ ] todo\n\n```js\nconst a = 1;\n```\n\n```nosuchlang\nplain\n```\n',
    );
    expect(container.querySelector('b')).toBeNull();
    expect(container.textContent).toContain('<b onclick="x()">bold</b>');
    const boxes = [...container.querySelectorAll('input')] as HTMLInputElement[];
    expect(boxes.map((b) => [b.type, b.disabled, b.checked])).toEqual([
      ['checkbox', true, true],
      ['checkbox', true, false],
    ]);
    fireEvent.click(boxes[1]);
    expect(boxes[1].checked).toBe(false);
    const [js, unknown] = [...container.querySelectorAll('pre code')];
    expect(js.querySelector('.hljs-keyword')!.textContent).toBe('const');
    expect(unknown.querySelector('span')).toBeNull();
    expect(unknown.textContent).toBe('plain\n');
  });
});

describe('HtmlPreview', () => {
  it('is a sandboxed page with its own policy, rebuilt in the other theme', () => {
    const { container, rerender } = render(<HtmlPreview content="<p id='x'>hi</p>" isDark={false} />);
    const frame = () => container.querySelector('iframe')!;
    expect(frame().getAttribute('sandbox')).toBe('allow-scripts');
    expect(frame().title).toBe('HTML Preview');
    const light = frame().getAttribute('srcdoc')!;
    expect(light).toMatch(
      /^<!DOCTYPE html><html><head><meta http-equiv="Content-Security-Policy" content="default-src 'none';/,
    );
    expect(light).toContain("<body><p id='x'>hi</p></body>");
    expect(light).toContain('background:#ffffff;color:#333333');
    rerender(<HtmlPreview content="<p id='x'>hi</p>" isDark />);
    expect(frame().getAttribute('srcdoc')).toContain('background:#1e1e1e;color:#d4d4d4}a{color:#3794ff}');
  });
});

describe('image and PDF', () => {
  it('load the file through the asset protocol', () => {
    render(<ImagePreview path="/v/pics/cat one.png" />);
    const img = screen.getByAltText('cat one.png') as HTMLImageElement;
    expect(img.getAttribute('src')).toBe(`asset://localhost/${encodeURIComponent('/v/pics/cat one.png')}`);
    render(<PdfPreview path="/v/a.pdf" />);
    expect(screen.getByTitle('PDF Preview').getAttribute('src')).toBe(
      `asset://localhost/${encodeURIComponent('/v/a.pdf')}`,
    );
  });
});

describe('PptxPreview', () => {
  it.each([
    ['/v/deck.pptx', 'deck.pptx'],
    ['/v/dir/', 'presentation'],
  ])('%s goes straight to the fallback named %s', (path, name) => {
    render(<PptxPreview path={path} />);
    expect(screen.getByText('PowerPoint Presentation')).toBeTruthy();
    expect(screen.getByText(name)).toBeTruthy();
    expect(screen.getByText('Browser preview is not available for this file type.')).toBeTruthy();
  });

  it('keeps an action disabled until one second after its request returns, and reports failures', async () => {
    vi.useFakeTimers();
    const alert = vi.fn();
    window.alert = alert;
    let finish!: () => void;
    bridge.on(
      'quicklook_preview',
      () => new Promise<null>((_, reject) => (finish = () => reject('File does not exist'))),
    );
    bridge.on('plugin:opener|open_path', () => {
      throw 'no handler';
    });
    render(<PptxPreview path="/v/deck.pptx" />);
    fireEvent.click(screen.getByText('👁 QuickLook Preview'));
    const busy = screen.getByText('⏳ Loading Preview...') as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5000);
    });
    expect(busy.disabled).toBe(true);
    await act(async () => {
      finish();
      await vi.advanceTimersByTimeAsync(999);
    });
    expect(alert).toHaveBeenCalledWith('QuickLook is only available on macOS');
    expect(screen.queryByText('⏳ Loading Preview...')).toBeTruthy();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect((screen.getByText('👁 QuickLook Preview') as HTMLButtonElement).disabled).toBe(false);

    fireEvent.click(screen.getByText('or Open in System App →'));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(screen.getByText('⏳ Opening...')).toBeTruthy();
    expect(alert).toHaveBeenLastCalledWith('Failed to open file: no handler');
    expect(bridge.callsOf('plugin:opener|open_path')[0].args).toEqual({ path: '/v/deck.pptx' });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(screen.getByText('or Open in System App →')).toBeTruthy();
  });

  it('the frame form shows the bar and falls back on a load error', () => {
    const { container } = render(<PptxPreview path="/v/deck.pptx" tryFrame />);
    expect(screen.getByText('👁 QuickLook').getAttribute('title')).toBe('Preview with macOS QuickLook (⌘Y)');
    fireEvent.error(container.querySelector('iframe')!);
    expect(screen.getByText('PowerPoint Presentation')).toBeTruthy();
  });
});

const board = (extra: object = {}) =>
  JSON.stringify({
    nodes: [
      { id: 't', type: 'text', x: 0, y: 0, width: 400, height: 200, text: '# Card\n\n[link](other%20note.md)' },
      { id: 'f', type: 'file', x: 500, y: 0, width: 200, height: 60, file: 'dir/sub/plan.md', color: '4' },
      { id: 'g', type: 'group', x: -50, y: -50, width: 900, height: 400, label: 'Group' },
      { id: 'l', type: 'link', x: 500, y: 100, width: 200, height: 60, url: 'https://example.com' },
    ],
    edges: [
      { id: 'e1', fromNode: 't', toNode: 'f', fromSide: 'right', toSide: 'left', color: '1' },
      { id: 'e2', fromNode: 't', toNode: 'missing' },
    ],
    ...extra,
  });

describe('CanvasPreview', () => {
  it('draws cards by type, skips an edge to a missing node, and routes card links', () => {
    const onLinkClick = vi.fn();
    const { container } = render(<CanvasPreview content={board()} onLinkClick={onLinkClick} />);
    expect(container.querySelector('.canvas-node__file')!.textContent).toBe('📄 plan.md');
    expect(container.querySelector('.canvas-node__link')!.textContent).toBe('🔗 https://example.com');
    expect(container.querySelector('.canvas-node__link a')).toBeNull();
    expect(container.querySelector('.canvas-node__group-label')!.textContent).toBe('Group');
    expect((container.querySelector('.canvas-node--file') as HTMLElement).style.background).toBe('#44cf6e');
    const paths = container.querySelectorAll('.canvas-preview__edges path');
    expect(paths).toHaveLength(1);
    expect(paths[0].getAttribute('stroke')).toBe('#fb464c');
    const link = container.querySelector('.canvas-node__text a')!;
    const ev = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(ev);
    expect(ev.defaultPrevented).toBe(true);
    expect(onLinkClick).toHaveBeenCalledWith('other%20note.md');
  });

  it('zooms with the wheel over the background but lets a text card scroll; a card never starts a pan', () => {
    const { container } = render(<CanvasPreview content={board()} />);
    const label = () => container.querySelector('.canvas-preview__zoom')!.textContent;
    const start = label();
    const overText = new WheelEvent('wheel', { deltaY: -100, bubbles: true, cancelable: true });
    container.querySelector('.canvas-node__text h1')!.dispatchEvent(overText);
    expect(overText.defaultPrevented).toBe(false);
    expect(label()).toBe(start);
    const overBoard = new WheelEvent('wheel', { deltaY: -100, bubbles: true, cancelable: true });
    act(() => {
      container.querySelector('.canvas-preview')!.dispatchEvent(overBoard);
    });
    expect(overBoard.defaultPrevented).toBe(true);
    expect(label()).not.toBe(start);

    const transform = () => (container.querySelector('.canvas-preview__viewport') as HTMLElement).style.transform;
    const before = transform();
    const card = container.querySelector('.canvas-node--file')!;
    fireEvent.mouseDown(card, { clientX: 10, clientY: 10 });
    fireEvent.mouseMove(container.querySelector('.canvas-preview')!, { clientX: 60, clientY: 60 });
    expect(transform()).toBe(before);
  });

  it('buttons zoom in steps and the board pans only from the background', () => {
    const { container } = render(<CanvasPreview content={JSON.stringify({ nodes: [], edges: [] })} />);
    const label = () => container.querySelector('.canvas-preview__zoom')!.textContent;
    const viewport = () => (container.querySelector('.canvas-preview__viewport') as HTMLElement).style.transform;
    expect(label()).toBe('100%');
    fireEvent.click(screen.getByText('+'));
    expect(label()).toBe('120%');
    fireEvent.click(screen.getByText('−'));
    expect(label()).toBe('100%');
    const view = container.querySelector('.canvas-preview')!;
    fireEvent.mouseDown(view, { clientX: 10, clientY: 10 });
    fireEvent.mouseMove(view, { clientX: 40, clientY: 30 });
    fireEvent.mouseUp(view);
    fireEvent.mouseMove(view, { clientX: 90, clientY: 90 });
    expect(viewport()).toBe('translate(30px, 20px) scale(1)');
  });

  it('shows "Invalid canvas JSON" for text that is not JSON, and nothing for null', () => {
    const { container, rerender } = render(<CanvasPreview content="{oops" />);
    expect(container.querySelector('.canvas-preview--error p')!.textContent).toBe('Invalid canvas JSON');
    rerender(<CanvasPreview content="null" />);
    expect(container.innerHTML).toBe('');
  });
});
