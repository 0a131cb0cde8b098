// A note rendered as markdown below its properties; every link click goes to the pane, never the window.
import type { Element, Root, RootContent } from 'hast';
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactElement } from 'react';
import Markdown, { type Components } from 'react-markdown';
import rehypeHighlight from 'rehype-highlight';
import remarkGfm from 'remark-gfm';
import 'highlight.js/styles/github.css';
import { renderMarkdown } from '../chat/markdownPipeline';
import { markdownComponents } from './markdownComponents';
import { noteChunks, type NoteChunk } from './noteChunks';
import { PropertiesPanel } from './PropertiesPanel';
import type { MarkdownPreviewProps } from './registry';
import './previews.css';

const REMARK = [remarkGfm];
const REHYPE = [rehypeHighlight];

// A note up to this size is rendered in one go. A longer one is cut into pieces of at least
// PIECE characters, and only the pieces near the visible part are parsed and on screen: the
// others are empty boxes of their measured (or, until first shown, estimated) height. So the
// time to open it, the page's size and the memory held stay those of a few screens.
const WHOLE_LIMIT = 24 * 1024;
const PIECE = 4 * 1024;
// parsing time per frame (a piece costs some tens of ms here), pieces kept parsed, and how
// far beyond the visible part pieces are shown
const PARSE_MS = 12;
const PARSED_KEPT = 48;
const NEAR = '1500px 0px';
// a window that is not drawn gets no frames
const FALLBACK_MS = 250;

function nextFrame(fn: () => void): () => void {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    cancelAnimationFrame(frame);
    clearTimeout(timer);
    fn();
  };
  const frame = requestAnimationFrame(run);
  const timer = setTimeout(run, FALLBACK_MS);
  return () => {
    done = true;
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

// a first guess at a piece's height: about a line of prose per 90 characters
const estimate = (text: string) => Math.max(24, Math.round((text.length / 90) * 26));

const isElement = (node: RootContent | undefined): node is Element => node?.type === 'element';

// A piece's tree made what the whole note's tree holds there: without the paragraph put before
// it, without a footnote list of its own, with the whole note's footnote numbers.
function asInWhole(tree: Root, chunk: NoteChunk) {
  const nodes = tree.children;
  if (chunk.numbering) {
    const first = nodes.findIndex(isElement);
    nodes.splice(0, first + 1);
  }
  if (!chunk.footnotes) {
    let end = nodes.length - 1;
    while (end >= 0 && !isElement(nodes[end])) end--;
    const last = nodes[end];
    if (isElement(last) && last.tagName === 'section' && last.properties.dataFootnotes) nodes.splice(end);
  }
  if (chunk.numbers.length === 0) return;
  // a citation reads its number in the piece; its name counts the citations of its note so far
  const seen = chunk.numbers.map(() => 0);
  const renumber = (node: Element) => {
    for (const child of node.children) {
      if (!isElement(child)) continue;
      const text = child.children[0];
      const href = child.properties.href;
      if (child.properties.dataFootnoteRef && text?.type === 'text' && typeof href === 'string') {
        const n = Number(text.value) - 1;
        if (!(n in chunk.numbers)) continue;
        const times = chunk.priors[n] + ++seen[n];
        text.value = String(chunk.numbers[n]);
        child.properties.id = `${href.slice(1).replace(/-fn-/, '-fnref-')}${times > 1 ? `-${times}` : ''}`;
      } else {
        renumber(child);
      }
    }
  };
  for (const node of nodes) if (isElement(node)) renumber(node);
}

/** A long note, shown piece by piece around the visible part of its scroller. */
export function PiecewiseMarkdown({
  body,
  components,
  pieceSize = PIECE,
}: {
  body: string;
  components: Components;
  /** the least size of a piece (a parameter for tests) */
  pieceSize?: number;
}) {
  const chunks = useMemo(() => noteChunks(body, pieceSize), [body, pieceSize]);
  const box = useRef<HTMLDivElement>(null);
  // per piece: its parsed elements (the most recently used last) and its last height
  const store = useRef<{ components: Components; parsed: Map<string, ReactElement>; heights: Map<string, number> }>();
  if (store.current?.components !== components) {
    store.current = { components, parsed: new Map(), heights: store.current?.heights ?? new Map() };
  }
  const { parsed, heights } = store.current;
  const [near, setNear] = useState<ReadonlySet<number>>(() => new Set([0, 1, 2]));
  const [, setTurn] = useState(0);

  // the pieces near the view, parsed within this frame's allowance; the rest wait
  const startedAt = performance.now();
  const ready = (i: number): ReactElement | null => {
    const chunk = chunks[i];
    // (the same text elsewhere in the note may cite its footnotes under other numbers)
    const key = chunk.numbers.length ? `${chunk.numbers}/${chunk.priors}\n${chunk.source}` : chunk.source;
    let element = parsed.get(key);
    if (element) {
      parsed.delete(key);
    } else {
      if (performance.now() - startedAt > PARSE_MS) return null;
      element = renderMarkdown(chunk.source, components, false, (tree) => asInWhole(tree, chunk));
    }
    parsed.set(key, element);
    return element;
  };
  let waiting = false;
  const shown = chunks.map((_, i) => {
    if (!near.has(i)) return null;
    const element = ready(i);
    if (!element) waiting = true;
    return element;
  });
  while (parsed.size > PARSED_KEPT) parsed.delete(parsed.keys().next().value as string);

  useEffect(() => {
    if (!waiting) return;
    return nextFrame(() => setTurn((n) => n + 1));
  });

  // A piece above the visible part that changes height (an estimate replaced by the real one)
  // would move what the user is reading: the scroller moves with it.
  const lastHeights = useRef(new Map<number, number>());
  useLayoutEffect(() => {
    const root = box.current;
    const scroller = root?.closest('.markdown-preview');
    if (!root || !scroller) return;
    const top = scroller.getBoundingClientRect().top;
    let shift = 0;
    root.querySelectorAll<HTMLElement>(':scope > .markdown-piece').forEach((el) => {
      const i = Number(el.dataset.piece);
      const height = el.offsetHeight;
      const before = lastHeights.current.get(i);
      lastHeights.current.set(i, height);
      if (el.dataset.shown === 'true') heights.set(chunks[i].source, height);
      if (before !== undefined && before !== height && el.getBoundingClientRect().bottom - (height - before) <= top) {
        shift += height - before;
      }
    });
    if (shift) scroller.scrollTop += shift;
  });

  useEffect(() => {
    const root = box.current;
    const scroller = root?.closest('.markdown-preview');
    if (!root || !scroller || typeof IntersectionObserver === 'undefined') {
      setNear(new Set(chunks.map((_, i) => i)));
      return;
    }
    const observer = new IntersectionObserver(
      (entries) =>
        setNear((prev) => {
          const next = new Set(prev);
          for (const entry of entries) {
            const i = Number((entry.target as HTMLElement).dataset.piece);
            if (entry.isIntersecting) next.add(i);
            else next.delete(i);
          }
          return next;
        }),
      { root: scroller, rootMargin: NEAR },
    );
    root.querySelectorAll(':scope > .markdown-piece').forEach((el) => observer.observe(el));
    return () => observer.disconnect();
  }, [chunks]);

  return (
    <div ref={box} className="markdown-pieces">
      {chunks.map((chunk, i) => {
        const element = shown[i];
        return element ? (
          <div key={i} className="markdown-piece" data-piece={i} data-shown="true">
            {element}
          </div>
        ) : (
          <div
            key={i}
            className="markdown-piece"
            data-piece={i}
            style={{ height: heights.get(chunk.source) ?? estimate(chunk.text) }}
          />
        );
      })}
    </div>
  );
}

// Re-rendered only when the text, the front matter or the link handler change: a tree reload
// or a loading flag in the pane above must not parse a long note again.
export const MarkdownPreview = memo(function MarkdownPreview({
  body,
  frontmatter,
  onLinkClick,
  scrollRef,
}: MarkdownPreviewProps) {
  const components = useMemo(() => markdownComponents(onLinkClick), [onLinkClick]);
  return (
    <div className="markdown-preview" ref={scrollRef}>
      {frontmatter && <PropertiesPanel frontmatter={frontmatter} />}
      <div className="markdown-body">
        {body.length <= WHOLE_LIMIT ? (
          <Markdown remarkPlugins={REMARK} rehypePlugins={REHYPE} components={components}>
            {body}
          </Markdown>
        ) : (
          <PiecewiseMarkdown body={body} components={components} />
        )}
      </div>
    </div>
  );
});
