// An image of the vault, loaded through the asset protocol.
import { toAssetUrl } from '../services/ipc';
import { lastSegment } from './paths';
import type { PathPreviewProps } from './registry';
import './previews.css';

export function ImagePreview({ path }: PathPreviewProps) {
  return (
    <div className="image-preview">
      <img src={toAssetUrl(path)} alt={lastSegment(path)} />
    </div>
  );
}
