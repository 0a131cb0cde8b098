// The Monaco editor for the open file (a lazy chunk): one model per path, always holding the store's text.
import Editor, { type OnMount } from '@monaco-editor/react';
import { useEffect, useRef } from 'react';
import { useLatest } from '../lib/lifetime';
import { monaco } from './monacoSetup';

export interface CodeEditorProps {
  path: string;
  value: string;
  language: string;
  theme: 'vs-dark' | 'light';
  options: Record<string, unknown>;
  onChange: (text: string) => void;
}

type StandaloneEditor = Parameters<OnMount>[0];

// The wrapper reuses a path's model as it finds it; a model left behind with
// discarded edits would show them again. Models of files left are disposed
// (below), so a mounted editor always starts from the store's text; the
// length check is a cheap guard that never reads a large text in full.
function syncModel(editor: StandaloneEditor, value: string) {
  const model = editor.getModel();
  if (model && model.getValueLength() !== value.length) model.setValue(value);
}

export default function CodeEditor({ path, value, language, theme, options, onChange }: CodeEditorProps) {
  const editorRef = useRef<StandaloneEditor | null>(null);
  const shownPath = useRef(path);
  const latestValue = useLatest(value);

  const onMount: OnMount = (editor) => {
    editorRef.current = editor;
    syncModel(editor, latestValue.current);
  };

  // Runs after the wrapper has switched models: drop the model of the file
  // left, so its undo history and stale text go with it.
  useEffect(() => {
    const editor = editorRef.current;
    const left = shownPath.current;
    shownPath.current = path;
    if (!editor || left === path) return;
    syncModel(editor, latestValue.current);
    monaco.editor.getModel(monaco.Uri.parse(left))?.dispose();
  }, [path, latestValue]);

  return (
    <Editor
      height="100%"
      className="code-editor"
      path={path}
      language={language}
      value={value}
      theme={theme}
      options={options}
      onMount={onMount}
      onChange={(text) => {
        if (text !== undefined) onChange(text);
      }}
    />
  );
}
