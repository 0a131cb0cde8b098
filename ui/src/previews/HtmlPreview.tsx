import type { HtmlPreviewProps } from './registry';

// Placeholder until the preview is built.
export function HtmlPreview(_props: HtmlPreviewProps) {
  return <div className="view-empty">Preview not available yet.</div>;
}
