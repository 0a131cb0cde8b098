// A presentation: its fallback screen with Quick Look and the default application, since the web view cannot draw it.
import { useEffect, useRef, useState } from 'react';
import { quicklookPreview } from '../services/commands';
import { errorText } from '../services/errors';
import { toAssetUrl } from '../services/ipc';
import { useTimeout } from '../lib/lifetime';
import { lastSegment } from './paths';
import { openInSystemApp } from './openFile';
import type { PathPreviewProps } from './registry';
import './previews.css';

export interface PptxPreviewProps extends PathPreviewProps {
  /** Whether to try the web view's own frame first; this web view neither draws a .pptx nor reports the failure. */
  tryFrame?: boolean;
}

export function PptxPreview({ path, tryFrame = false }: PptxPreviewProps) {
  const name = lastSegment(path) || 'presentation';
  const [fallback, setFallback] = useState(!tryFrame);
  const [quickLookBusy, setQuickLookBusy] = useState(false);
  const [openBusy, setOpenBusy] = useState(false);
  const quickLookTimer = useTimeout();
  const openTimer = useTimeout();
  const frame = useRef<HTMLIFrameElement>(null);

  // React does not pass a frame's error event on; listen on the element itself.
  useEffect(() => {
    const el = frame.current;
    if (!el) return;
    const onError = () => setFallback(true);
    el.addEventListener('error', onError);
    return () => el.removeEventListener('error', onError);
  }, [fallback]);

  const quickLook = async () => {
    setQuickLookBusy(true);
    try {
      await quicklookPreview(path);
    } catch (error) {
      console.error('QuickLook failed:', error);
      window.alert('QuickLook is only available on macOS');
    }
    quickLookTimer.set(() => setQuickLookBusy(false), 1000);
  };

  const open = async () => {
    setOpenBusy(true);
    try {
      await openInSystemApp(path);
    } catch (error) {
      console.error('Failed to open file:', error);
      window.alert('Failed to open file: ' + errorText(error));
    }
    openTimer.set(() => setOpenBusy(false), 1000);
  };

  if (fallback) {
    return (
      <div className="protyle__empty pptx-fallback">
        <div className="pptx-fallback__icon">📊</div>
        <div className="pptx-fallback__text">
          <div className="pptx-fallback__title">PowerPoint Presentation</div>
          <div className="pptx-fallback__name">{name}</div>
          <div className="pptx-fallback__note">Browser preview is not available for this file type.</div>
        </div>
        <button className="b3-button pptx-fallback__quicklook" disabled={quickLookBusy} onClick={quickLook}>
          {quickLookBusy ? '⏳ Loading Preview...' : '👁 QuickLook Preview'}
        </button>
        <button className="b3-button b3-button--text pptx-fallback__open" disabled={openBusy} onClick={open}>
          {openBusy ? '⏳ Opening...' : 'or Open in System App →'}
        </button>
      </div>
    );
  }

  return (
    <div className="pptx-preview">
      <iframe ref={frame} src={toAssetUrl(path)} title="PowerPoint Preview" />
      <div className="pptx-preview__bar">
        <span className="pptx-preview__name">{name}</span>
        <span className="pptx-preview__actions">
          <button
            className="b3-button b3-button--text"
            title="Preview with macOS QuickLook (⌘Y)"
            disabled={quickLookBusy}
            onClick={quickLook}
          >
            {quickLookBusy ? '⏳ Opening...' : '👁 QuickLook'}
          </button>
          <button className="b3-button b3-button--text" disabled={openBusy} onClick={open}>
            {openBusy ? '⏳ Opening...' : 'Open in App'}
          </button>
        </span>
      </div>
    </div>
  );
}
