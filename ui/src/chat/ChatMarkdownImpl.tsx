// Markdown of chat messages: finished blocks parsed once and kept, only the open tail parsed again.
import { memo, useEffect, useMemo, useReducer, useRef, type MouseEvent, type ReactElement, type ReactNode } from 'react';
import Markdown, { type Components } from 'react-markdown';
import rehypeHighlight from 'rehype-highlight';
import remarkGfm from 'remark-gfm';
import { openUrl } from '../services/commands';
import { CodeLanguageLabel } from './CodeLanguageLabel';
import { outsideAddress } from './links';
import { createParseBudget, emptySplit, splitBlocks } from './markdownBlocks';

// New characters parsed per frame, and the largest open tail parsed while it grows.
const PARSE_PER_FRAME = 4000;
const TAIL_LIMIT = 4000;
const CACHE_LIMIT = 3000;

const budget = createParseBudget(PARSE_PER_FRAME);
const parsed = new Map<string, ReactElement>();

interface HastNode {
  type: string;
  value?: string;
  tagName?: string;
  properties?: { className?: unknown };
  children?: HastNode[];
}

const textOf = (node: HastNode | undefined): string =>
  !node ? '' : node.type === 'text' ? (node.value ?? '') : (node.children ?? []).map(textOf).join('');

function languageOf(code: HastNode | undefined): string | null {
  const cls = code?.properties?.className;
  const list = Array.isArray(cls) ? cls.map(String) : typeof cls === 'string' ? cls.split(/\s+/) : [];
  for (const c of list) {
    const m = /^language-(\w+)$/.exec(c);
    if (m) return m[1];
  }
  return null;
}

function onLinkClick(event: MouseEvent<HTMLAnchorElement>) {
  // the window must never leave the app: a relative link would reload it
  event.preventDefault();
  const address = outsideAddress(event.currentTarget.getAttribute('href'));
  if (address) openUrl(address).catch((error) => console.error('Failed to open link:', error));
}

const components: Components = {
  pre({ node, children }) {
    const code = (node as HastNode | undefined)?.children?.find((c) => c.tagName === 'code');
    const language = languageOf(code);
    return (
      <div className={language ? 'divavodi-code-wrapper has-language' : 'divavodi-code-wrapper'}>
        <pre>{children}</pre>
        {language && <CodeLanguageLabel language={language} code={textOf(code)} />}
      </div>
    );
  },
  code({ node: _node, className, children, ...rest }) {
    return (
      <code className={className ? className : 'chat-inline-code'} {...rest}>
        {children}
      </code>
    );
  },
  a({ node: _node, children, href, title }) {
    return (
      <a href={href} title={title} onClick={onLinkClick}>
        {children}
      </a>
    );
  },
};

function render(text: string): ReactElement {
  return Markdown({ children: text, remarkPlugins: [remarkGfm], rehypePlugins: [rehypeHighlight], components });
}

function cachedRender(text: string): ReactElement {
  let element = parsed.get(text);
  if (element) {
    // most recently used last
    parsed.delete(text);
  } else {
    element = render(text);
    if (parsed.size >= CACHE_LIMIT) parsed.delete(parsed.keys().next().value as string);
  }
  parsed.set(text, element);
  return element;
}

const Plain = ({ children }: { children: ReactNode }) => <div className="divavodi-md-plain">{children}</div>;

/** One block; over the frame's parsing allowance it shows as plain text and tries again next frame. */
const MarkdownBlock = memo(function MarkdownBlock({ text, open }: { text: string; open: boolean }) {
  const [, retry] = useReducer((n: number) => n + 1, 0);
  let element: ReactElement | null = null;
  if (!open) element = parsed.has(text) || budget.take(text.length) ? cachedRender(text) : null;
  else if (text.length <= TAIL_LIMIT && budget.take(text.length)) element = render(text);
  const waiting = element === null && !(open && text.length > TAIL_LIMIT);
  useEffect(() => {
    if (!waiting) return;
    const frame = requestAnimationFrame(retry);
    return () => cancelAnimationFrame(frame);
  });
  return element ?? <Plain>{text}</Plain>;
});

export default function ChatMarkdownImpl({ content, streaming = false }: { content: string; streaming?: boolean }) {
  const last = useRef(emptySplit);
  const { split, tail } = useMemo(() => splitBlocks(content, last.current), [content]);
  last.current = split;
  return (
    <div className="divavodi-markdown">
      {split.blocks.map((block, i) => (
        <MarkdownBlock key={i} text={block} open={false} />
      ))}
      {tail.trim() !== '' && <MarkdownBlock key="tail" text={tail} open={streaming} />}
    </div>
  );
}
