// A note rendered as markdown below its properties; every link click goes to the pane, never the window.
import { Fragment, memo, useEffect, useMemo, useRef, useState, type ReactElement } from 'react';
import Markdown, { type Components } from 'react-markdown';
import rehypeHighlight from 'rehype-highlight';
import remarkGfm from 'remark-gfm';
import 'highlight.js/styles/github.css';
import { renderMarkdown } from '../chat/markdownPipeline';
import { markdownComponents } from './markdownComponents';
import { noteChunks } from './noteChunks';
import { PropertiesPanel } from './PropertiesPanel';
import type { MarkdownPreviewProps } from './registry';
import './previews.css';

const REMARK = [remarkGfm];
const REHYPE = [rehypeHighlight];

// A note up to this size is rendered in one go. A longer one goes on screen in pieces of at
// least PIECE characters, parsed for at most PARSE_MS a frame, so the window keeps answering
// (parsing and laying out cost a few ms per KB here).
const WHOLE_LIMIT = 24 * 1024;
const PIECE = 4 * 1024;
const PARSE_MS = 12;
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

/** A long note, parsed piece by piece; pieces already parsed are kept when the text changes. */
function PiecewiseMarkdown({ body, components }: { body: string; components: Components }) {
  const chunks = useMemo(() => noteChunks(body, PIECE), [body]);
  const cache = useRef<{ components: Components; parsed: Map<string, ReactElement> } | null>(null);
  if (cache.current?.components !== components) cache.current = { components, parsed: new Map() };
  const parsed = cache.current.parsed;

  // how many pieces from the start are on screen; parsing goes on in the frames after
  const parseUpTo = (from: number, budget: number) => {
    const start = performance.now();
    let n = from;
    while (n < chunks.length && (n === from || performance.now() - start < budget)) {
      const { source } = chunks[n];
      if (!parsed.has(source)) parsed.set(source, renderMarkdown(source, components));
      n++;
    }
    return n;
  };
  const [shown, setShown] = useState(() => ({ chunks, count: parseUpTo(0, PARSE_MS) }));
  let count = shown.chunks === chunks ? shown.count : 0;
  if (count === 0) count = parseUpTo(0, PARSE_MS);

  useEffect(() => {
    if (count >= chunks.length) {
      // the pieces of a text left behind are dropped
      const now = new Set(chunks.map((c) => c.source));
      for (const key of parsed.keys()) if (!now.has(key)) parsed.delete(key);
      return;
    }
    return nextFrame(() => setShown({ chunks, count: parseUpTo(count, PARSE_MS) }));
  });

  return (
    <>
      {chunks.slice(0, count).map((chunk, i) => (
        // the line break the whole note's rendering puts between its blocks
        <Fragment key={i}>
          {i > 0 && '\n'}
          {parsed.get(chunk.source)}
        </Fragment>
      ))}
    </>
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
