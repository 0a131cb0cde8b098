// One table from a file kind to its preview, each a lazy chunk, so the heavy
// libraries behind them load only when such a file is opened.
import { lazy, type ComponentType, type LazyExoticComponent, type RefObject } from 'react';

export interface PathPreviewProps {
  path: string;
}

export interface MarkdownPreviewProps {
  body: string;
  frontmatter: Map<string, unknown> | null;
  onLinkClick: (href: string) => void;
  scrollRef?: RefObject<HTMLDivElement>;
}

export interface HtmlPreviewProps {
  content: string;
  isDark: boolean;
}

export interface CanvasPreviewProps {
  content: string;
  /** Links in cards route like the markdown preview's. */
  onLinkClick?: (href: string) => void;
}

export interface PreviewProps {
  image: PathPreviewProps;
  pdf: PathPreviewProps;
  docx: PathPreviewProps;
  pptx: PathPreviewProps;
  xlsx: PathPreviewProps;
  markdown: MarkdownPreviewProps;
  html: HtmlPreviewProps;
  canvas: CanvasPreviewProps;
}

export type PreviewKind = keyof PreviewProps;

type Registry = { [K in PreviewKind]: LazyExoticComponent<ComponentType<PreviewProps[K]>> };

export const PREVIEWS: Registry = {
  image: lazy(() => import('./ImagePreview').then((m) => ({ default: m.ImagePreview }))),
  pdf: lazy(() => import('./PdfPreview').then((m) => ({ default: m.PdfPreview }))),
  docx: lazy(() => import('./DocxPreview').then((m) => ({ default: m.DocxPreview }))),
  pptx: lazy(() => import('./PptxPreview').then((m) => ({ default: m.PptxPreview }))),
  xlsx: lazy(() => import('./XlsxPreview').then((m) => ({ default: m.XlsxPreview }))),
  markdown: lazy(() => import('./MarkdownPreview').then((m) => ({ default: m.MarkdownPreview }))),
  html: lazy(() => import('./HtmlPreview').then((m) => ({ default: m.HtmlPreview }))),
  canvas: lazy(() => import('./CanvasPreview').then((m) => ({ default: m.CanvasPreview }))),
};
