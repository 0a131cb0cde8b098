import type { PathPreviewProps } from './registry';

// Placeholder until the preview is built.
export function XlsxPreview(_props: PathPreviewProps) {
  return <div className="view-empty">Preview not available yet.</div>;
}
