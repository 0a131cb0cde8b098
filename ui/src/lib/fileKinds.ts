// What a file is, judged by its name: one table for the vault store, the tree and the editor pane.

/** Lower-cased text after the last "."; a name without one is its own extension. */
export function fileExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return (dot >= 0 ? name.slice(dot + 1) : name).toLowerCase();
}

export const IMAGE_EXTENSIONS: ReadonlySet<string> = new Set([
  'png',
  'jpg',
  'jpeg',
  'gif',
  'webp',
  'svg',
  'ico',
  'bmp',
]);
const PDF_EXTENSIONS: ReadonlySet<string> = new Set(['pdf']);
const WORD_EXTENSIONS: ReadonlySet<string> = new Set(['doc', 'docx']);
const SPREADSHEET_EXTENSIONS: ReadonlySet<string> = new Set(['xls', 'xlsx']);
const PRESENTATION_EXTENSIONS: ReadonlySet<string> = new Set(['ppt', 'pptx']);

export type DocumentKind = 'pdf' | 'docx' | 'xlsx' | 'pptx';

/** The document kind of a name (PDF, Word, spreadsheet, presentation), or null. */
export function documentKind(name: string): DocumentKind | null {
  const ext = fileExtension(name);
  if (PDF_EXTENSIONS.has(ext)) return 'pdf';
  if (WORD_EXTENSIONS.has(ext)) return 'docx';
  if (SPREADSHEET_EXTENSIONS.has(ext)) return 'xlsx';
  if (PRESENTATION_EXTENSIONS.has(ext)) return 'pptx';
  return null;
}

export function isImage(name: string): boolean {
  return IMAGE_EXTENSIONS.has(fileExtension(name));
}

/** Images and documents are opened without reading their text; their previews read the file. */
export function isPreviewOnlyType(name: string): boolean {
  return isImage(name) || documentKind(name) !== null;
}

const LANGUAGES: Record<string, string> = {
  md: 'markdown',
  markdown: 'markdown',
  js: 'javascript',
  jsx: 'javascript',
  ts: 'typescript',
  tsx: 'typescript',
  py: 'python',
  html: 'html',
  htm: 'html',
  css: 'css',
  scss: 'scss',
  sass: 'sass',
  less: 'less',
  json: 'json',
  xml: 'xml',
  yaml: 'yaml',
  yml: 'yaml',
  toml: 'toml',
  rs: 'rust',
  go: 'go',
  java: 'java',
  c: 'c',
  h: 'c',
  cpp: 'cpp',
  hpp: 'cpp',
  cs: 'csharp',
  rb: 'ruby',
  php: 'php',
  swift: 'swift',
  kt: 'kotlin',
  sql: 'sql',
  sh: 'shell',
  bash: 'shell',
  zsh: 'shell',
  dockerfile: 'dockerfile',
  makefile: 'makefile',
  txt: 'plaintext',
  canvas: 'json',
};

/** The code editor's language id for a file name; "plaintext" for anything unknown. */
export function getLanguageForFile(name: string): string {
  if (!name) return 'plaintext';
  return Object.hasOwn(LANGUAGES, fileExtension(name)) ? LANGUAGES[fileExtension(name)] : 'plaintext';
}

export type PaneKind = 'image' | DocumentKind | 'markdown' | 'html' | 'canvas' | 'text';

/** Which kind of file the editor pane shows; the first that holds wins. */
export function paneKind(name: string): PaneKind {
  if (isImage(name)) return 'image';
  const doc = documentKind(name);
  if (doc) return doc;
  const language = getLanguageForFile(name);
  if (language === 'markdown') return 'markdown';
  if (language === 'html') return 'html';
  if (name.toLowerCase().endsWith('.canvas')) return 'canvas';
  return 'text';
}

export function hasPreviewMode(kind: PaneKind): boolean {
  return kind === 'markdown' || kind === 'html' || kind === 'canvas';
}
