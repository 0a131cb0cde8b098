import type { CanvasPreviewProps } from './registry';

// Placeholder until the preview is built.
export function CanvasPreview(_props: CanvasPreviewProps) {
  return <div className="view-empty">Preview not available yet.</div>;
}
