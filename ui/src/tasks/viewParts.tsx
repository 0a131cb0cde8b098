// Pieces the task views share.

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
