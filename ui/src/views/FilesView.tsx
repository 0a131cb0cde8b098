import { EmptyView } from './EmptyView';

// Placeholder until the view is built.
export function FilesView() {
  return <EmptyView title="Files" />;
}
