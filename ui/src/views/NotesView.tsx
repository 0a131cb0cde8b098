import { EmptyView } from './EmptyView';

// Placeholder until the view is built.
export function NotesView() {
  return <EmptyView title="Notes" />;
}
