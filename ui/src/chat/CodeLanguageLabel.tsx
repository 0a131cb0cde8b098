// The language name over a code block; a click copies the block's code.
import { useState } from 'react';
import { useTimeout } from '../lib/lifetime';

export const COPIED_MS = 1500;

export function useCopy(text: string) {
  const [copied, setCopied] = useState(false);
  const timer = useTimeout();
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      setCopied(true);
      timer.set(() => setCopied(false), COPIED_MS);
    } catch (error) {
      console.error('Failed to copy:', error);
    }
  };
  return { copied, copy };
}

export function CodeLanguageLabel({ language, code }: { language: string; code: string }) {
  const { copied, copy } = useCopy(code);
  return (
    <button type="button" className="divavodi-code-language" title="Click to copy" onClick={() => void copy()}>
      {copied ? 'copied!' : language}
    </button>
  );
}
