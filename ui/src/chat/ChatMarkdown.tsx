// Chat markdown, loaded with its libraries on first use so start-up does not pay for them.
import { lazy, Suspense } from 'react';

const ChatMarkdownImpl = lazy(() => import('./ChatMarkdownImpl'));

export function ChatMarkdown({ content, streaming = false }: { content: string; streaming?: boolean }) {
  return (
    <Suspense fallback={<div className="divavodi-md-plain">{content}</div>}>
      <ChatMarkdownImpl content={content} streaming={streaming} />
    </Suspense>
  );
}
