import { EmptyView } from '../views/EmptyView';

// Placeholder until the view is built.
export function ProjectsView() {
  return <EmptyView title="Projects" />;
}
