// A PDF drawn by the web view's own viewer in a frame.
import { toAssetUrl } from '../services/ipc';
import type { PathPreviewProps } from './registry';
import './previews.css';

export function PdfPreview({ path }: PathPreviewProps) {
  return <iframe className="pdf-preview" src={toAssetUrl(path)} title="PDF Preview" />;
}
