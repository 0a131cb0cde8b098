import type { PathPreviewProps } from './registry';

// Placeholder until the preview is built.
export function PdfPreview(_props: PathPreviewProps) {
  return <div className="view-empty">Preview not available yet.</div>;
}
