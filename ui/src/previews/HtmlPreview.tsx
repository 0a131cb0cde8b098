// An HTML file in a sandboxed frame, on a page whose colours follow the theme.
import { useMemo } from 'react';
import { frameDocument } from './frameDocument';
import type { HtmlPreviewProps } from './registry';
import './previews.css';

export function htmlDocument(content: string, isDark: boolean): string {
  const [bg, fg, link] = isDark ? ['#1e1e1e', '#d4d4d4', '#3794ff'] : ['#ffffff', '#333333', '#0066cc'];
  const style =
    `body{font-family:-apple-system,BlinkMacSystemFont,"Segoe UI",Roboto,sans-serif;padding:16px;margin:0;` +
    `background:${bg};color:${fg}}a{color:${link}}`;
  return frameDocument(style, content);
}

export function HtmlPreview({ content, isDark }: HtmlPreviewProps) {
  const doc = useMemo(() => htmlDocument(content, isDark), [content, isDark]);
  return (
    <div className="html-preview">
      <iframe srcDoc={doc} sandbox="allow-scripts" title="HTML Preview" />
    </div>
  );
}
