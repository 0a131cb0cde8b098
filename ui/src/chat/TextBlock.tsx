// Message text as markdown, with a button that copies its source once the text is complete.
import { Copy } from 'lucide-react';
import { ChatMarkdown } from './ChatMarkdown';
import { useCopy } from './CodeLanguageLabel';

export function TextBlock({ content, streaming = false }: { content: string; streaming?: boolean }) {
  const { copied, copy } = useCopy(content);
  return (
    <div className="divavodi-text-block">
      <ChatMarkdown content={content} streaming={streaming} />
      {!streaming && (
        <button
          type="button"
          className={copied ? 'divavodi-copy-button copied' : 'divavodi-copy-button'}
          title="Copy to clipboard"
          onClick={() => void copy()}
        >
          {copied ? 'copied!' : <Copy size={14} />}
        </button>
      )}
    </div>
  );
}
