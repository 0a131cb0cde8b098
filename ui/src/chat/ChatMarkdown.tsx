// Chat markdown, loaded with its libraries on first use so start-up does not pay for them.
import { lazy, Suspense, useState } from 'react';
import { afterFrame } from '../lib/frameQueue';
import { estimatedHeight } from './markdownBlocks';

type Module = typeof import('./ChatMarkdownImpl');

let importing: Promise<Module> | null = null;
let loaded: Module | null = null;
let warmed = false;
let warming: Promise<Module> | null = null;

/** Loads the markdown module, once, without the warm-up: for conversations to be reopened. */
export function loadChatMarkdown() {
  importing ??= (async () => {
    // the libraries' chunks compiled one per frame, not all in the frame that needs them
    await import('rehype-highlight');
    await afterFrame();
    await import('remark-gfm');
    await afterFrame();
    await import('react-markdown');
    await afterFrame();
    loaded = await import('./ChatMarkdownImpl');
    return loaded;
  })();
  return importing;
}

/**
 * Loads the markdown module and warms it up, once. Sending a message calls it, so the
 * loading overlaps the tool's start-up instead of the reply's first frames.
 */
export function preloadChatMarkdown() {
  warming ??= loadChatMarkdown().then(async (module) => {
    await module.warmUp();
    warmed = true;
    return module;
  });
  return warming;
}

// A reply being received waits for the warm-up, so its first frames do not pay for first uses;
// a stored message is drawn as soon as the module is there, unless a warm-up has begun.
const WarmMarkdown = lazy(preloadChatMarkdown);
const ColdMarkdown = lazy(() => warming ?? loadChatMarkdown());

// Until the module is there the text is space of about its height: markdown source is never shown.
export function ChatMarkdown({ content, streaming = false }: { content: string; streaming?: boolean }) {
  // a reply committed before the module has loaded still goes on screen as one received
  const [arrived] = useState(streaming);
  // chosen once, so the component is never swapped under its text; once loaded, it is drawn
  // in this very render (a lazy component would wait a frame for it)
  const [Impl] = useState(() => {
    const ready = loaded && (warmed || (!streaming && !warming)) ? loaded.default : null;
    return ready ?? (streaming ? WarmMarkdown : ColdMarkdown);
  });
  if (Impl !== WarmMarkdown && Impl !== ColdMarkdown)
    return <Impl content={content} streaming={streaming} arrived={arrived} />;
  return (
    <Suspense fallback={<div className="divavodi-md-pending" style={{ height: estimatedHeight(content) }} />}>
      <Impl content={content} streaming={streaming} arrived={arrived} />
    </Suspense>
  );
}
