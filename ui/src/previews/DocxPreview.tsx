// A Word document converted to HTML and shown on a light page in a sandboxed frame.
import { useEffect, useMemo, useState } from 'react';
import mammoth from 'mammoth/mammoth.browser.js';
import { readFileBase64 } from '../services/commands';
import { errorText } from '../services/errors';
import { base64ToBytes } from './base64';
import { docxDocument } from './docxHtml';
import { openInSystemApp } from './openFile';
import { OpenInSystemFooter, PreviewFailed } from './previewParts';
import type { PathPreviewProps } from './registry';
import './previews.css';

type State = { loading: true } | { loading: false; html: string } | { loading: false; error: string };

export function DocxPreview({ path }: PathPreviewProps) {
  const [state, setState] = useState<State>({ loading: true });

  useEffect(() => {
    // A conversion that ends after the path changed (or the preview went away) is dropped.
    let cancelled = false;
    setState({ loading: true });
    (async () => {
      try {
        const bytes = base64ToBytes(await readFileBase64(path));
        const result = await mammoth.convertToHtml({ arrayBuffer: bytes.buffer as ArrayBuffer });
        if (!cancelled) setState({ loading: false, html: result.value });
      } catch (error) {
        if (!cancelled) setState({ loading: false, error: errorText(error) });
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [path]);

  const html = 'html' in state ? state.html : null;
  const doc = useMemo(() => (html === null ? '' : docxDocument(html)), [html]);
  const open = () => void openInSystemApp(path).catch(() => {});

  if (state.loading) return <div className="protyle__empty">Loading document...</div>;
  if ('error' in state) return <PreviewFailed error={state.error} onOpen={open} />;
  return (
    <div className="docx-preview">
      <div className="preview-frame">
        <iframe srcDoc={doc} sandbox="allow-scripts" title="Word Document Preview" />
      </div>
      <OpenInSystemFooter onOpen={open} />
    </div>
  );
}
