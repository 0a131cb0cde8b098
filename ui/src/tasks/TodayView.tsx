import { EmptyView } from '../views/EmptyView';

// Placeholder until the view is built.
export function TodayView() {
  return <EmptyView title="Today" />;
}
