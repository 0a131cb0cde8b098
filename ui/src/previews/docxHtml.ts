// The Word preview's page: converted HTML with only safe link targets, on an always-light sheet.
import { frameDocument } from './frameDocument';

// The converter passes any href through; a "javascript:" one would run in the frame on a click.
const SAFE_HREF = /^(?:https?:|mailto:|#)/i;

export function keepSafeLinks(html: string): string {
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html');
  for (const a of doc.querySelectorAll('a[href]')) {
    if (!SAFE_HREF.test(a.getAttribute('href') ?? '')) a.removeAttribute('href');
  }
  return doc.body.innerHTML;
}

const DOCX_STYLE =
  'body{font-family:-apple-system,BlinkMacSystemFont,"Segoe UI",sans-serif;padding:32px 48px;line-height:1.7;' +
  'max-width:800px;margin:0 auto;background:#ffffff;color:#000000}' +
  'table{border-collapse:collapse;width:100%;margin:12px 0}' +
  'td,th{border:1px solid #ccc;padding:6px 10px}' +
  'th{background:#f0f0f0;font-weight:600}' +
  'img{max-width:100%}' +
  'h1,h2,h3,h4,h5,h6{margin:1em 0 0.4em;color:#000000}';

export function docxDocument(html: string): string {
  return frameDocument(DOCX_STYLE, keepSafeLinks(html));
}
