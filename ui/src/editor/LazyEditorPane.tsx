// The editor pane loads with the Files view, not at start-up.
import { lazy, Suspense } from 'react';

const EditorPane = lazy(() => import('./EditorPane').then((m) => ({ default: m.EditorPane })));

export function LazyEditorPane() {
  return (
    <Suspense fallback={<div className="protyle" />}>
      <EditorPane />
    </Suspense>
  );
}
