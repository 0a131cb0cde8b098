// The right-hand side of the Files view: header, then a preview, the file-error panel or the code editor.
import { Eye, FileText, Pencil, X } from 'lucide-react';
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { paneKind, hasPreviewMode, getLanguageForFile } from '../lib/fileKinds';
import { PreviewHost } from '../previews/PreviewHost';
import { parseFrontmatter } from '../previews/frontmatter';
import { openUrl } from '../services/commands';
import { resolveTheme } from '../services/theme';
import { useChatStore } from '../stores/chatStore';
import { useStore } from '../stores/store';
import { askAiMessage, chooseContent, displayName, editorOptions, headerLabel, statusText } from './paneRules';
import { resolveLink } from './vaultLinks';

// Monaco is heavy: it loads the first time a file is edited, never at start-up.
const CodeEditor = lazy(() => import('./CodeEditor'));

async function saveOpenFile() {
  const { selectedFile, isDirty, saveFile } = useStore.getState();
  if (!selectedFile || !isDirty) return;
  try {
    await saveFile();
  } catch (error) {
    console.error('Failed to save:', error);
    window.alert('Failed to save file');
  }
}

/** Follows a link clicked in a preview; nothing here ever navigates the window. */
export async function followLink(target: string): Promise<void> {
  const { selectedFile, vaultPath, openFile } = useStore.getState();
  const action = resolveLink(target, selectedFile, vaultPath);
  if (action.kind === 'web' || action.kind === 'mail') {
    // the system opener, as for the chat's links: the web view opens no windows of its own
    try {
      await openUrl(action.url);
    } catch (error) {
      console.error('Failed to open external link:', error);
    }
  } else if (action.kind === 'open') {
    try {
      await openFile(action.path, action.name);
    } catch (error) {
      console.error('Failed to open internal link:', error);
    }
  }
}

function FileErrorPanel({ path, message }: { path: string; message: string }) {
  return (
    <div className="file-error">
      <div className="file-error__body">
        <FileText size={64} />
        <div className="file-error__title">Preview Not Available</div>
        <div className="file-error__text">{message}</div>
      </div>
      <button
        type="button"
        className="b3-button"
        onClick={() => void useChatStore.getState().sendMessage(askAiMessage(path))}
      >
        Ask AI to identify this file
      </button>
    </div>
  );
}

export function EditorPane() {
  const selectedFile = useStore((s) => s.selectedFile);
  const selectedFileName = useStore((s) => s.selectedFileName);
  const content = useStore((s) => s.content);
  const isDirty = useStore((s) => s.isDirty);
  const isLoading = useStore((s) => s.isLoading);
  const fileError = useStore((s) => s.fileError);
  const themeMode = useStore((s) => s.themeMode);
  const fileRevision = useStore((s) => s.fileRevision);
  const updateContent = useStore((s) => s.updateContent);
  const closeFile = useStore((s) => s.closeFile);
  const scrollRef = useRef<HTMLDivElement>(null);

  // Preview mode belongs to one file: any other file starts in preview again.
  const [mode, setMode] = useState<{ path: string | null; preview: boolean }>({ path: null, preview: true });
  const previewMode = mode.path === selectedFile ? mode.preview : true;
  const setPreview = (preview: boolean) => setMode({ path: selectedFile, preview });

  useEffect(() => {
    scrollRef.current?.scrollTo?.(0, 0);
  }, [selectedFile]);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 's' && (event.metaKey || event.ctrlKey)) {
        event.preventDefault();
        void saveOpenFile();
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);

  const name = displayName(selectedFileName, selectedFile);
  const kind = paneKind(name);
  const shown = chooseContent(kind, previewMode, fileError);
  const onLinkClick = useCallback((href: string) => void followLink(href), []);
  const options = useMemo(() => editorOptions(kind), [kind]);
  // Split only what the markdown preview shows; the editor keeps the whole text.
  const markdown = useMemo(() => (shown === 'markdown' ? parseFrontmatter(content) : null), [shown, content]);

  if (!selectedFile) {
    return (
      <div className="protyle">
        <div className="protyle__empty">
          <FileText size={64} />
          <div>Select a file to edit</div>
        </div>
      </div>
    );
  }

  const language = getLanguageForFile(name);
  const isDark = resolveTheme(themeMode) === 'dark';

  let body: JSX.Element;
  switch (shown) {
    case 'image':
    case 'pdf':
    case 'docx':
    case 'xlsx':
    case 'pptx':
      // a file replaced on disk is read again
      body = <PreviewHost key={`${fileRevision}:${selectedFile}`} kind={shown} props={{ path: selectedFile }} />;
      break;
    case 'markdown':
      body = (
        <PreviewHost
          key={selectedFile}
          kind="markdown"
          props={{ body: markdown?.body ?? '', frontmatter: markdown?.frontmatter ?? null, onLinkClick, scrollRef }}
        />
      );
      break;
    case 'html':
      body = <PreviewHost key={selectedFile} kind="html" props={{ content, isDark }} />;
      break;
    case 'canvas':
      body = <PreviewHost key={selectedFile} kind="canvas" props={{ content, onLinkClick }} />;
      break;
    case 'error':
      body = <FileErrorPanel path={selectedFile} message={fileError ?? ''} />;
      break;
    default:
      body = (
        <div className="monaco-wrapper">
          <Suspense fallback={<div className="monaco-loading">Loading...</div>}>
            <CodeEditor
              path={selectedFile}
              value={content}
              language={language}
              theme={isDark ? 'vs-dark' : 'light'}
              options={options}
              onChange={updateContent}
            />
          </Suspense>
        </div>
      );
  }

  return (
    <div className="protyle">
      <div className="protyle__header">
        <span className="protyle__header-title fn__ellipsis">{name}</span>
        <span className="protyle__header-lang">{headerLabel(name, kind)}</span>
        {hasPreviewMode(kind) && (
          <div className="protyle__header-toggle">
            <button
              type="button"
              className={`toggle-btn${previewMode ? ' toggle-btn--active' : ''}`}
              title="Preview mode"
              onClick={() => setPreview(true)}
            >
              <Eye size={14} />
              <span className="toggle-btn__label">Preview</span>
            </button>
            <button
              type="button"
              className={`toggle-btn${previewMode ? '' : ' toggle-btn--active'}`}
              title="Edit mode"
              onClick={() => setPreview(false)}
            >
              <Pencil size={14} />
              <span className="toggle-btn__label">Edit</span>
            </button>
          </div>
        )}
        <span className="protyle__header-status">{statusText(isLoading, isDirty)}</span>
        <button type="button" className="b3-button b3-button--text" title="Close file" onClick={() => void closeFile()}>
          <X size={14} />
        </button>
      </div>
      <div className="protyle__content">{body}</div>
    </div>
  );
}
