import type { PathPreviewProps } from './registry';

// Placeholder until the preview is built.
export function ImagePreview(_props: PathPreviewProps) {
  return <div className="view-empty">Preview not available yet.</div>;
}
