import { EmptyView } from './EmptyView';

// Placeholder until the view is built.
export function SkillsView() {
  return <EmptyView title="Skills" />;
}
