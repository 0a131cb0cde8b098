import { EmptyView } from '../views/EmptyView';

// Placeholder until the view is built.
export function TasksView() {
  return <EmptyView title="Tasks" />;
}
