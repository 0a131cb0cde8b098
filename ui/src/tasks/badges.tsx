// Status badges and priority labels in the colours of their tables; the #tag list of a row.
import { priorityColor, statusInfo } from './model';

/** The raw status on its colour. */
export function StatusBadge({ status, label }: { status: string; label?: boolean }) {
  const info = statusInfo(status);
  return (
    <span className="gtd-status-badge" style={{ background: info.color }}>
      {label ? info.label : status}
    </span>
  );
}

export function PriorityLabel({ priority }: { priority: string }) {
  return (
    <span className="gtd-priority" style={{ color: priorityColor(priority) }}>
      {priority}
    </span>
  );
}

export function TagList({ tags }: { tags: string[] }) {
  if (tags.length === 0) return null;
  return (
    <div className="gtd-tags">
      {tags.map((tag, i) => (
        <span key={`${tag}-${i}`} className="gtd-tag">
          #{tag}
        </span>
      ))}
    </div>
  );
}
