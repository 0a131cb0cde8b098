// Pieces the task views share.
import type { ReactNode } from 'react';

export function FilterBar<T extends string>({
  filters,
  active,
  onSelect,
}: {
  filters: { id: T; label: string }[];
  active: T;
  onSelect: (id: T) => void;
}) {
  return (
    <div className="gtd-filters">
      {filters.map((f) => (
        <button
          key={f.id}
          type="button"
          className={`gtd-filter${active === f.id ? ' gtd-filter--active' : ''}`}
          onClick={() => onSelect(f.id)}
        >
          {f.label}
        </button>
      ))}
    </div>
  );
}

export function EmptyState({ icon, title, text }: { icon: ReactNode; title: string; text: string }) {
  return (
    <div className="gtd-empty">
      {icon}
      <h3>{title}</h3>
      <p>{text}</p>
    </div>
  );
}
