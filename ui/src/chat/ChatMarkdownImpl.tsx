// Markdown of chat messages: finished blocks parsed once and kept, only the open tail parsed again.
import {
  memo,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent,
  type ReactElement,
  type ReactNode,
} from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import type { Components } from 'react-markdown';
import { openUrl } from '../services/commands';
import { CodeLanguageLabel } from './CodeLanguageLabel';
import { afterFrame } from '../lib/frameQueue';
import { outsideAddress } from './links';
import {
  createParseBudget,
  createTimeBudget,
  emptySplit,
  estimatedHeight,
  setInViewDrawer,
  splitBlocks,
} from './markdownBlocks';
import { renderMarkdown } from './markdownPipeline';

// Parsing time per frame (a block of a few hundred characters costs 1-5 ms here, the first
// of a kind more), the largest open tail parsed while it grows, and new characters put on
// screen per frame (laying out text costs about 0.8 ms per KB here).
const PARSE_MS_PER_FRAME = 6;
// Blocks in view go first, but they too are parsed a frame's allowance at a time: a list that
// jumps to the end of a long reply has a whole view of them waiting at once.
const SEEN_MS_PER_FRAME = 12;
const TAIL_LIMIT = 2000;
const CACHE_LIMIT = 3000;
const MOUNT_PER_FRAME = 12000;

const budget = createTimeBudget(PARSE_MS_PER_FRAME);
const seenBudget = createTimeBudget(SEEN_MS_PER_FRAME);
const mountBudget = createParseBudget(MOUNT_PER_FRAME);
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
  return renderMarkdown(text, components);
}

// The first run of each part of the pipeline (parser, plug-ins, the highlighter's grammar)
// costs several times a later one; run them on small samples, one per frame, before the
// module is handed over, so that the first reply does not pay it all in one frame.
// (each sample brings one new face of type at most: laying out the first text in a face
// that has not been used yet costs up to ~100 ms here)
const WARM_UP = [
  'A *word*.',
  'A **word**.',
  'Some `code`.',
  '~~gone~~, a [link](https://example.com) and www.example.com.',
  '- one\n- [x] two\n\n1. three',
  '| a | b |\n| - | - |\n| 1 | 2 |',
  '```js\nconst value = compute(1, "text"); // note\n```',
];

export async function warmUp() {
  // laid out hidden, so the first layout of each kind's styles and fonts is paid here too
  const host = document.createElement('div');
  host.setAttribute('aria-hidden', 'true');
  host.style.cssText = 'position:fixed;left:0;top:0;width:400px;visibility:hidden;pointer-events:none';
  document.body.appendChild(host);
  const root = createRoot(host);
  try {
    // parsing and laying out in frames of their own: each first time costs tens of ms
    for (const sample of WARM_UP) {
      await afterFrame();
      const element = render(sample);
      await afterFrame();
      flushSync(() => root.render(<div className="divavodi-markdown">{element}</div>));
      void host.offsetHeight;
    }
    await afterFrame();
  } finally {
    root.unmount();
    host.remove();
  }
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

const Plain = ({ children }: { children: ReactNode }) => (
  <div className="divavodi-md-block divavodi-md-plain">{children}</div>
);

// Blocks not parsed yet wait here as empty space of about their height (never as their source).
// Those in view are parsed as soon as they are seen, whatever it costs; the others once a frame,
// the newest first (the end of the list is what is in view after a reply), within the allowance.
const waiting = new Map<
  number,
  { parse: () => ReactElement; done: (element: ReactElement) => void; el: Element | null; size: number }
>();
const seen = new Set<number>();
const idOf = new WeakMap<Element, number>();
let drainFrame = 0;
let nextBlockId = 1;
let typingWatched = false;

function finish(id: number, element: ReactElement) {
  const entry = waiting.get(id);
  if (!entry) return;
  waiting.delete(id);
  seen.delete(id);
  entry.done(element);
}

// the newest first: the end of the list is what is in view after a reply
function drainSeen() {
  for (const id of [...seen].sort((a, b) => b - a)) {
    const entry = waiting.get(id);
    if (!entry) {
      seen.delete(id);
      continue;
    }
    const element = seenBudget.run(entry.parse);
    if (!element) {
      scheduleDrain();
      return;
    }
    finish(id, element);
  }
}

// Keys come first: while the user types, only blocks in view are parsed, the rest wait.
const TYPING_PAUSE_MS = 400;
let lastKey = -Infinity;

function scheduleDrain(delay = 0) {
  if (drainFrame) return;
  if (delay <= 0) {
    drainFrame = requestAnimationFrame(drain);
    return;
  }
  drainFrame = -1;
  setTimeout(() => {
    drainFrame = requestAnimationFrame(drain);
  }, delay);
}

function drain(time: number) {
  drainFrame = 0;
  seenBudget.newFrame(time);
  drainSeen();
  const typing = lastKey + TYPING_PAUSE_MS - performance.now();
  if (typing > 0) {
    if (waiting.size) scheduleDrain(typing);
    return;
  }
  budget.newFrame(time);
  for (const [id, entry] of [...waiting].reverse()) {
    // a block parsed before costs no parsing, but its text still has to be laid out
    if (!mountBudget.take(entry.size)) break;
    const element = budget.run(entry.parse);
    if (!element) break;
    finish(id, element);
  }
  if (waiting.size) scheduleDrain();
}

// One observer per message list, whose box (and half of it above and below) counts as in view.
const observers = new WeakMap<Element, IntersectionObserver>();
const observedBy = new WeakMap<Element, IntersectionObserver>();

function observerFor(el: Element): IntersectionObserver | null {
  if (typeof IntersectionObserver === 'undefined') return null;
  const root = el.closest('.divavodi-messages');
  const key = root ?? document.documentElement;
  let observer = observers.get(key);
  if (!observer) {
    if (!typingWatched) {
      typingWatched = true;
      document.addEventListener('keydown', () => (lastKey = performance.now()), { capture: true, passive: true });
    }
    observer = new IntersectionObserver(
      (entries) => {
        for (const e of entries) {
          const of = idOf.get(e.target);
          if (of === undefined) continue;
          if (e.isIntersecting) seen.add(of);
          else seen.delete(of);
        }
        drainSeen();
      },
      { root, rootMargin: '50% 0px' },
    );
    observers.set(key, observer);
  }
  return observer;
}

function watch(id: number, el: Element) {
  const observer = observerFor(el);
  if (!observer) return;
  idOf.set(el, id);
  observedBy.set(el, observer);
  observer.observe(el);
}

// Before the first frame of a list just opened, the observer has not looked yet: what is in
// view (and half a view around it) is drawn in that very frame.
setInViewDrawer((root) => {
  // (nothing waiting: no layout forced ahead of the frame's own)
  if (!waiting.size) return;
  const box = root.getBoundingClientRect();
  const margin = box.height / 2;
  // a list with nothing drawn yet (just opened) gets its view whole, before it is first painted;
  // one already showing text gets its allowance
  const opened = !root.querySelector('.divavodi-md-block:not(.divavodi-md-pending)');
  for (const [id, entry] of [...waiting].reverse()) {
    if (!entry.el || !root.contains(entry.el)) continue;
    const r = entry.el.getBoundingClientRect();
    if (r.bottom <= box.top - margin || r.top >= box.bottom + margin) continue;
    // (what the allowance leaves is space for now, and drawn in the next frames)
    const element = opened ? entry.parse() : seenBudget.run(entry.parse);
    if (!element) {
      seen.add(id);
      scheduleDrain();
      return;
    }
    finish(id, element);
  }
});

function unwatch(id: number, el: Element | null) {
  seen.delete(id);
  // (by the observer it was given: once removed, the block no longer knows its list)
  if (el) observedBy.get(el)?.unobserve(el);
}

/**
 * One block. Parsed at once when it is cached, or, for a reply being received (`eager`), while
 * the frame's parsing allowance lasts; otherwise it waits, as space, until it is seen or its turn
 * comes. An open tail too long to parse on every update shows as plain text until it is closed.
 */
const MarkdownBlock = memo(
  function MarkdownBlock({ text, open, eager }: { text: string; open: boolean; eager: boolean }) {
    const id = useRef(0);
    if (!id.current) id.current = nextBlockId++;
    const box = useRef<HTMLDivElement>(null);
    const [ready, setReady] = useState<{ text: string; element: ReactElement } | null>(null);
    const fits = !open || text.length <= TAIL_LIMIT;
    // the open tail changes with every update: parsed again, never kept
    const parse = () => (open ? render(text) : cachedRender(text));
    // what is on screen for this very text stays: the open tail of a reply that is committed is
    // the same text, closed, and is neither parsed nor laid out again
    const drawn = useRef<{ text: string; element: ReactElement } | null>(null);
    let element: ReactElement | null = null;
    if (ready?.text === text) element = ready.element;
    else if (drawn.current?.text === text) element = drawn.current.element;
    // (parsed before, e.g. a conversation opened again: drawn at once while the frame's allowance
    // of new text lasts; beyond it, it waits like any other, so a long message is not laid out whole)
    else if (!open && parsed.has(text) && (eager || mountBudget.take(text.length))) element = cachedRender(text);
    else if (fits && eager) element = budget.run(parse);
    if (element) drawn.current = { text, element };
    const wait = element === null && fits;
    // registered before the panel's own layout effect, which may draw it at once
    useLayoutEffect(() => {
      if (!wait) return;
      const me = id.current;
      const el = box.current;
      waiting.set(me, { parse, done: (element) => setReady({ text, element }), el, size: text.length });
      if (el) watch(me, el);
      scheduleDrain();
      return () => {
        waiting.delete(me);
        unwatch(me, el);
      };
    }, [wait, text, open]);
    if (element) return <div className="divavodi-md-block">{element}</div>;
    if (!fits) return <Plain>{text}</Plain>;
    return (
      <div ref={box} className="divavodi-md-block divavodi-md-pending" style={{ height: estimatedHeight(text) }} />
    );
    // (`eager` only decides how a block is first drawn: a committed reply does not draw its blocks again)
  },
  (a, b) => a.text === b.text && a.open === b.open,
);

export default function ChatMarkdownImpl({
  content,
  streaming = false,
  arrived: received = streaming,
}: {
  content: string;
  streaming?: boolean;
  // the text was being received when it was first shown (before this module had loaded)
  arrived?: boolean;
}) {
  const last = useRef(emptySplit);
  const { split, tail } = useMemo(() => splitBlocks(content, last.current), [content]);
  last.current = split;
  // A long text that arrives at once goes on screen a frame's worth at a time, and goes on so
  // when the reply is committed meanwhile. (a stored message mounts whole: what it cannot parse
  // at once is only space)
  const arrived = useRef(streaming || received);
  const shown = useRef(0);
  if (shown.current > split.blocks.length) shown.current = 0;
  if (!streaming && !arrived.current) shown.current = split.blocks.length;
  while (shown.current < split.blocks.length && mountBudget.take(split.blocks[shown.current].length)) shown.current++;
  const complete = shown.current === split.blocks.length;
  const [, tick] = useState(0);
  useEffect(() => {
    if (complete) return;
    const frame = requestAnimationFrame(() => tick((n) => n + 1));
    return () => cancelAnimationFrame(frame);
  });
  return (
    <div className="divavodi-markdown">
      {split.blocks.slice(0, shown.current).map((block, i) => (
        <MarkdownBlock key={i} text={block} open={false} eager={streaming} />
      ))}
      {complete && tail.trim() !== '' && <MarkdownBlock key="tail" text={tail} open={streaming} eager={streaming} />}
    </div>
  );
}
