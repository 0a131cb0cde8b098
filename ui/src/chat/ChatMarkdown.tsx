// Chat markdown, loaded with its libraries on first use so start-up does not pay for them.
import { lazy, Suspense, useState } from 'react';
import { afterFrame } from '../lib/frameQueue';
import { estimatedHeight } from './markdownBlocks';

type Module = typeof import('./ChatMarkdownImpl');

let importing: Promise<Module> | null = null;
let loaded: Module | null = null;
let warming: Promise<Module> | null = null;

function importChatMarkdown() {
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
 * loading overlaps the tool's start-up instead of the reply's first frames; so does the
 * history, whose conversations are drawn as soon as the module is there (the warm-up
 * goes on beside them).
 */
export function preloadChatMarkdown() {
  warming ??= importChatMarkdown().then(async (module) => {
    await module.warmUp();
    return module;
  });
  return warming;
}

const ChatMarkdownImpl = lazy(importChatMarkdown);

// Until the module is there the text is space of about its height: markdown source is never shown.
export function ChatMarkdown({ content, streaming = false }: { content: string; streaming?: boolean }) {
  // once loaded, drawn in this very render: a lazy component would wait a frame for it
  const [Loaded] = useState(() => loaded?.default);
  if (Loaded) return <Loaded content={content} streaming={streaming} />;
  return (
    <Suspense fallback={<div className="divavodi-md-pending" style={{ height: estimatedHeight(content) }} />}>
      <ChatMarkdownImpl content={content} streaming={streaming} />
    </Suspense>
  );
}
