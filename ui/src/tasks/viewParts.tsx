// Pieces the task views share.
import type { ReactNode } from 'react';
import { PRIORITY_OPTIONS, type Priority } from './model';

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

export function FormField({ id, label, children }: { id: string; label: string; children: ReactNode }) {
  return (
    <div className="pm-form-group">
      <label htmlFor={id}>{label}</label>
      {children}
    </div>
  );
}

export function PrioritySelect({
  id,
  value,
  onChange,
  options = PRIORITY_OPTIONS,
}: {
  id: string;
  value: Priority;
  onChange: (priority: Priority) => void;
  options?: readonly { value: Priority; label: string }[];
}) {
  return (
    <select id={id} className="pm-select" value={value} onChange={(e) => onChange(e.target.value as Priority)}>
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

/** Cancel and submit, inside the form so that Enter submits. */
export function FormFooter({
  onCancel,
  submitLabel,
  disabled,
}: {
  onCancel: () => void;
  submitLabel: string;
  disabled: boolean;
}) {
  return (
    <div className="pm-modal__footer">
      <button type="button" className="pm-btn pm-btn--secondary" onClick={onCancel}>
        Cancel
      </button>
      <button type="submit" className="pm-btn pm-btn--primary" disabled={disabled}>
        {submitLabel}
      </button>
    </div>
  );
}
