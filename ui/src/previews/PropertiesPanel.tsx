// The front matter of a note as a table of properties above its text.
import { AlignLeft } from 'lucide-react';

function PropertyValue({ value }: { value: unknown }) {
  if (Array.isArray(value)) {
    return (
      <span className="properties-panel__tags">
        {value.map((item, i) => (
          <span key={i} className="properties-panel__tag">
            {String(item)}
          </span>
        ))}
      </span>
    );
  }
  if (typeof value === 'boolean') {
    return (
      <span className={`properties-panel__bool${value ? ' properties-panel__bool--true' : ''}`}>
        {value ? '✓' : '✗'}
      </span>
    );
  }
  return <>{String(value)}</>;
}

export function PropertiesPanel({ frontmatter }: { frontmatter: Map<string, unknown> }) {
  if (frontmatter.size === 0) return null;
  return (
    <div className="properties-panel">
      <div className="properties-panel__header">
        <AlignLeft size={14} />
        <span>Properties</span>
      </div>
      <div className="properties-panel__content">
        {[...frontmatter].map(([key, value]) => (
          <div key={key} className="properties-panel__row">
            <span className="properties-panel__key">{key}</span>
            <span className="properties-panel__value">
              <PropertyValue value={value} />
            </span>
          </div>
        ))}
      </div>
    </div>
  );
}
