// The editor pane's tables: what the header says and which component shows the open file.
import { getLanguageForFile, hasPreviewMode, type PaneKind } from '../lib/fileKinds';

/** The name the caller gave, else the last segment of the path, else nothing. */
export function displayName(selectedFileName: string | null, selectedFile: string | null): string {
  if (selectedFileName) return selectedFileName;
  if (selectedFile) return selectedFile.slice(selectedFile.lastIndexOf('/') + 1);
  return '';
}

/** Documents show their extension as written, upper-cased; everything else its language id. */
export function headerLabel(name: string, kind: PaneKind): string {
  if (kind === 'pdf' || kind === 'docx' || kind === 'xlsx' || kind === 'pptx') {
    const dot = name.lastIndexOf('.');
    return (dot >= 0 ? name.slice(dot + 1) : name).toUpperCase();
  }
  return getLanguageForFile(name);
}

export function statusText(isLoading: boolean, isDirty: boolean): string {
  if (isLoading) return 'Loading...';
  if (isDirty) return 'Modified';
  return 'Saved';
}

export type PaneContent =
  | 'image'
  | 'pdf'
  | 'docx'
  | 'xlsx'
  | 'pptx'
  | 'markdown'
  | 'html'
  | 'canvas'
  | 'error'
  | 'editor';

/** The first rule that holds picks what the pane shows. */
export function chooseContent(kind: PaneKind, previewMode: boolean, fileError: string | null): PaneContent {
  switch (kind) {
    case 'image':
    case 'pdf':
    case 'docx':
    case 'xlsx':
    case 'pptx':
      return kind;
    case 'markdown':
    case 'html':
    case 'canvas':
      if (previewMode) return kind;
      break;
    default:
      break;
  }
  return fileError ? 'error' : 'editor';
}

/** The code editor's options; prose-like files wrap and hide line numbers. */
export function editorOptions(kind: PaneKind) {
  const prose = hasPreviewMode(kind);
  return {
    minimap: { enabled: false },
    fontSize: 14,
    lineHeight: 24,
    fontFamily: 'var(--b3-font-family-code)',
    wordWrap: prose ? 'on' : 'off',
    lineNumbers: prose ? 'off' : 'on',
    folding: true,
    renderLineHighlight: 'line',
    scrollBeyondLastLine: false,
    automaticLayout: true,
    tabSize: 2,
    padding: { top: 16, bottom: 16 },
    scrollbar: { verticalScrollbarSize: 10, horizontalScrollbarSize: 10 },
  } as const;
}

export function askAiMessage(path: string): string {
  return `@${path} What type of file is this and what does it contain?`;
}
