// The Monaco editor for the open file (a lazy chunk): one model per path, always holding the store's text.
import Editor, { type OnMount } from '@monaco-editor/react';
import { useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import { afterFrame } from '../lib/frameQueue';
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

// The colour swatches copy the whole text to a worker; for a large file that
// copy would land before the first paint. They are switched off while a model
// is attached and back on once its first frame has been drawn.
function useDeferredColours(editorRef: { current: StandaloneEditor | null }) {
  const colours = useMemo(() => {
    // only the latest request counts; a later one, or the unmount, supersedes it
    let turn = 0;
    const set = (on: boolean) => editorRef.current?.updateOptions({ colorDecorators: on });
    return {
      cancel: () => void turn++,
      off() {
        turn++;
        set(false);
      },
      onAfterPaint() {
        const mine = ++turn;
        void afterFrame().then(() => {
          if (mine === turn) set(true);
        });
      },
    };
  }, [editorRef]);
  useEffect(() => colours.cancel, [colours]);
  return colours;
}

export default function CodeEditor({ path, value, language, theme, options, onChange }: CodeEditorProps) {
  const editorRef = useRef<StandaloneEditor | null>(null);
  const shownPath = useRef(path);
  const latestValue = useLatest(value);
  const colours = useDeferredColours(editorRef);
  // Created, and re-applied on every change of options, with the swatches off.
  // Without the layer hints the lines and the margin are no layers of their
  // own, which this web view composites at a cost on every first frame.
  const editorOptions = useMemo(() => ({ ...options, colorDecorators: false, disableLayerHinting: true }), [options]);

  const onMount: OnMount = (editor) => {
    editorRef.current = editor;
    syncModel(editor, latestValue.current);
    colours.onAfterPaint();
  };

  // Layout effects run before the wrapper's own (passive) effects, so the
  // swatches are off before it attaches the next file's model.
  useLayoutEffect(() => {
    if (shownPath.current !== path) colours.off();
  }, [path, colours]);

  useEffect(() => {
    if (editorRef.current) colours.onAfterPaint();
  }, [path, editorOptions, colours]);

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
      options={editorOptions}
      onMount={onMount}
      onChange={(text) => {
        if (text !== undefined) onChange(text);
      }}
    />
  );
}
