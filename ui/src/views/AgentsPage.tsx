import { EmptyView } from './EmptyView';

// Placeholder until the view is built.
export function AgentsPage() {
  return <EmptyView title="Agents" />;
}
