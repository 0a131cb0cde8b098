import type { MarkdownPreviewProps } from './registry';

// Placeholder until the preview is built.
export function MarkdownPreview(_props: MarkdownPreviewProps) {
  return <div className="view-empty">Preview not available yet.</div>;
}
