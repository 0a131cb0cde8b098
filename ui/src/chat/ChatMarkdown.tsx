// Chat markdown, loaded with its libraries on first use so start-up does not pay for them.
import { lazy, Suspense } from 'react';
import { afterFrame } from '../lib/frameQueue';

let loading: Promise<typeof import('./ChatMarkdownImpl')> | null = null;

/**
 * Loads the markdown module and warms it up, once. Sending a message calls it, so the
 * loading overlaps the tool's start-up instead of the reply's first frames.
 */
export function preloadChatMarkdown() {
  loading ??= (async () => {
    // the libraries' chunks compiled one per frame, not all in the frame that needs them
    await import('rehype-highlight');
    await afterFrame();
    await import('remark-gfm');
    await afterFrame();
    await import('react-markdown');
    await afterFrame();
    return import('./ChatMarkdownImpl');
  })().then(async (module) => {
    await module.warmUp();
    return module;
  });
  return loading;
}

const ChatMarkdownImpl = lazy(preloadChatMarkdown);

// Until the module is there the text shows plain, only its beginning: laying out a long
// reply again on every update would cost more than a frame (~0.8 ms per KB here).
const PLAIN_LIMIT = 12000;

export function ChatMarkdown({ content, streaming = false }: { content: string; streaming?: boolean }) {
  return (
    <Suspense fallback={<div className="divavodi-md-plain">{content.slice(0, PLAIN_LIMIT)}</div>}>
      <ChatMarkdownImpl content={content} streaming={streaming} />
    </Suspense>
  );
}
