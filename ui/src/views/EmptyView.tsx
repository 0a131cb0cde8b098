// Shown for views whose content has not been built into this version yet.
export function EmptyView({ title }: { title: string }) {
  return (
    <div className="view-empty" data-testid="empty-view">
      <div className="view-empty__title">{title}</div>
      <div className="view-empty__text">Nothing to show here yet.</div>
    </div>
  );
}
