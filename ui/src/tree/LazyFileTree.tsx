// The tree and its libraries load when a vault view is first shown, not at start-up.
import { lazy, Suspense } from 'react';

const FileTree = lazy(() => import('./FileTree').then((m) => ({ default: m.FileTree })));

export function LazyFileTree() {
  return (
    <Suspense fallback={<div className="tree-empty">Loading...</div>}>
      <FileTree />
    </Suspense>
  );
}
