import { EmptyView } from '../views/EmptyView';

// Placeholder until the view is built.
export function InboxView() {
  return <EmptyView title="Inbox" />;
}
