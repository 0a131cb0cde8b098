// The item editor laid over any view: every field of one task or project, saved through the store.
import { useEffect, useState, type CSSProperties } from 'react';
import './tasks.css';
import { baseName } from './folders';
import { loggedByStore, useGtdStore } from './gtdStore';
import { STATUSES, type GtdItem, type ItemStatus, type Priority } from './model';
import { splitTags } from './viewRules';
import { FormField, PrioritySelect } from './viewParts';

interface Form {
  title: string;
  description: string;
  status: ItemStatus;
  priority: Priority;
  tags: string;
  projectId: string;
  isToday: boolean;
}

const formOf = (item: GtdItem): Form => ({
  title: item.title,
  description: item.description,
  status: item.status,
  priority: item.priority,
  tags: item.tags.join(', '),
  projectId: item.projectId ?? '',
  isToday: item.isToday,
});

const CloseIcon = () => (
  <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
    <line x1="3" y1="3" x2="13" y2="13" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
    <line x1="13" y1="3" x2="3" y2="13" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
  </svg>
);

export function ItemDetailPanel({ itemId, onClose }: { itemId: string; onClose: () => void }) {
  const item = useGtdStore((s) => s.items.find((i) => i.id === itemId) ?? s.projects.find((p) => p.id === itemId));
  const projects = useGtdStore((s) => s.projects);
  const vaultMode = useGtdStore((s) => !!s.vaultPath && !s.useMockData);
  const [form, setForm] = useState<Form | null>(item ? formOf(item) : null);
  const [saving, setSaving] = useState(false);

  // Every view show reloads the lists with new objects: refill only when the
  // stored values differ, so unsaved edits survive a view switch.
  const stored = item ? JSON.stringify(formOf(item)) : '';
  useEffect(() => {
    setForm(stored ? (JSON.parse(stored) as Form) : null);
  }, [stored]);

  if (!item || !form) {
    return (
      <>
        <div className="pm-modal-backdrop item-detail-backdrop" onClick={onClose} />
        <div className="item-detail-panel item-detail-panel--missing">Item not found</div>
      </>
    );
  }

  // samples shown in a vault have no folder to be filed into
  const projectChoices = vaultMode ? projects.filter((p) => p.filePath) : projects;
  const change = <K extends keyof Form>(key: K, value: Form[K]) => setForm({ ...form, [key]: value });

  const setStatus = (status: ItemStatus) => {
    change('status', status);
    useGtdStore.getState().updateItem(item.id, { status }).catch(loggedByStore);
  };

  const save = async () => {
    setSaving(true);
    try {
      await useGtdStore.getState().updateItem(item.id, {
        title: form.title,
        description: form.description,
        status: form.status,
        priority: form.priority,
        tags: splitTags(form.tags),
        projectId: form.projectId || undefined,
        isToday: form.isToday,
      });
      onClose();
    } catch (error) {
      console.error('Failed to save item:', error);
    } finally {
      setSaving(false);
    }
  };

  const remove = async () => {
    // the page's confirm answers through a promise
    const yes = await Promise.resolve(window.confirm('Are you sure you want to delete this item?'));
    if (!yes) return;
    await useGtdStore.getState().deleteItem(item.id);
    onClose();
  };

  return (
    <>
      <div className="pm-modal-backdrop item-detail-backdrop" data-testid="item-detail-backdrop" onClick={onClose} />
      <div className="item-detail-panel" role="dialog" aria-modal="true">
        <div className="item-detail-panel__header">
          <span className="item-detail-panel__kind">{item.type === 'project' ? 'Project' : 'Task'}</span>
          <button type="button" className="item-detail-panel__close" aria-label="Close" onClick={onClose}>
            <CloseIcon />
          </button>
        </div>
        <div className="item-detail-panel__body">
          <input
            className="pm-input item-detail-panel__title"
            placeholder="Title"
            value={form.title}
            onChange={(e) => change('title', e.target.value)}
          />
          <div className="item-detail-panel__statuses">
            {STATUSES.map((s) => {
              const active = form.status === s.status;
              return (
                <button
                  key={s.status}
                  type="button"
                  className={`item-detail-panel__status${active ? ' item-detail-panel__status--active' : ''}`}
                  style={{ '--status-color': s.color } as CSSProperties}
                  aria-pressed={active}
                  onClick={() => setStatus(s.status)}
                >
                  {s.label}
                </button>
              );
            })}
          </div>
          <div className="item-detail-panel__meta">
            <FormField id="item-priority" label="Priority">
              <PrioritySelect id="item-priority" value={form.priority} onChange={(p) => change('priority', p)} />
            </FormField>
            {item.type === 'task' && (
              <FormField id="item-project" label="Project">
                <select
                  id="item-project"
                  className="pm-select"
                  value={form.projectId}
                  onChange={(e) => change('projectId', e.target.value)}
                >
                  <option value="">No Project</option>
                  {projectChoices.map((p) => (
                    <option key={p.id} value={p.id}>
                      {p.title}
                    </option>
                  ))}
                </select>
              </FormField>
            )}
            <div className="pm-form-group item-detail-panel__today">
              <label>
                <input
                  type="checkbox"
                  className="pm-checkbox"
                  checked={form.isToday}
                  onChange={(e) => change('isToday', e.target.checked)}
                />{' '}
                Today's Focus
              </label>
            </div>
          </div>
          <FormField id="item-tags" label="Tags (comma separated)">
            <input
              id="item-tags"
              className="pm-input"
              placeholder="work, urgent, meeting"
              value={form.tags}
              onChange={(e) => change('tags', e.target.value)}
            />
          </FormField>
          <FormField id="item-description" label="Description">
            <textarea
              id="item-description"
              className="pm-textarea"
              rows={8}
              placeholder="Add details..."
              value={form.description}
              onChange={(e) => change('description', e.target.value)}
            />
          </FormField>
          <div className="item-detail-panel__info">
            <span>Created: {item.created}</span>
            <span>Updated: {item.updated}</span>
            {item.filePath && <span>File: {baseName(item.filePath)}</span>}
          </div>
        </div>
        <div className="item-detail-panel__footer">
          <button type="button" className="pm-btn pm-btn--danger" onClick={() => void remove()}>
            Delete
          </button>
          <div className="item-detail-panel__footer-right">
            <button type="button" className="pm-btn pm-btn--secondary" onClick={onClose}>
              Cancel
            </button>
            <button type="button" className="pm-btn pm-btn--primary" disabled={saving} onClick={() => void save()}>
              {saving ? 'Saving...' : 'Save'}
            </button>
          </div>
        </div>
      </div>
    </>
  );
}
