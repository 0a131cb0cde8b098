// Today: greeting and quote, the focus of three, progress, and the tasks waiting for review.
import { useState } from 'react';
import { Circle, CirclePlus, FileText, X } from 'lucide-react';
import './tasks.css';
import { PriorityLabel, StatusBadge } from './badges';
import { FOCUS_LIMIT, useFocusStore } from './focusStore';
import { loggedByStore, useGtdStore } from './gtdStore';
import type { GtdItem } from './model';
import { Modal } from './Modal';
import { useLoadOnShow } from './useLoadOnShow';
import { focusCandidates, greeting } from './viewRules';

export function FocusItem({ item, onRemove }: { item: GtdItem; onRemove: () => void }) {
  const project = useGtdStore((s) => (item.projectId ? s.projects.find((p) => p.id === item.projectId) : undefined));
  const open = () => useGtdStore.getState().setEditingItem(item.id);
  const markDone = () => {
    useGtdStore.getState().setStatus(item.id, 'done').catch(loggedByStore);
    onRemove();
  };
  return (
    <div className="today-view__focus-item gtd-card" onClick={open}>
      <button
        type="button"
        className="today-view__focus-check"
        title="Mark as done"
        onClick={(e) => {
          e.stopPropagation();
          markDone();
        }}
      >
        <Circle size={20} />
      </button>
      <div className="today-view__focus-content">
        <div className="today-view__focus-title">{item.title}</div>
        {project && <div className="today-view__focus-project">{project.title}</div>}
      </div>
      <PriorityLabel priority={item.priority} />
      <button
        type="button"
        className="today-view__focus-remove"
        title="Remove from focus"
        onClick={(e) => {
          e.stopPropagation();
          onRemove();
        }}
      >
        <X size={16} />
      </button>
    </div>
  );
}

export function EmptyFocusSlot({ onAdd }: { onAdd: () => void }) {
  return (
    <button type="button" className="today-view__focus-item today-view__focus-item--empty gtd-card" onClick={onAdd}>
      <CirclePlus size={20} />
      <span>Add focus item</span>
    </button>
  );
}

export function ReviewItem({ item }: { item: GtdItem }) {
  return (
    <button
      type="button"
      className="today-view__review-item gtd-card"
      onClick={() => useGtdStore.getState().setEditingItem(item.id)}
    >
      <FileText size={16} />
      <div>
        <div className="today-view__review-title">{item.title}</div>
        <div className="today-view__review-hint">Ready for review</div>
      </div>
    </button>
  );
}

export function AddFocusModal({ onClose, onSelect }: { onClose: () => void; onSelect: (id: string) => void }) {
  const items = useGtdStore((s) => s.items);
  const focusIds = useFocusStore((s) => s.focusItemIds);
  const candidates = focusCandidates(items, focusIds);
  return (
    <Modal title="Add to Focus" onClose={onClose} bodyClassName="today-view__add-list">
      {candidates.length === 0 ? (
        <p className="today-view__empty-text">
          No ready tasks available. Create tasks or move items to "ready" status.
        </p>
      ) : (
        candidates.map((item) => (
          <button
            key={item.id}
            type="button"
            className="today-view__add-option"
            onClick={() => {
              onSelect(item.id);
              onClose();
            }}
          >
            <span>{item.title}</span>
            <StatusBadge status={item.status} />
          </button>
        ))
      )}
    </Modal>
  );
}

export function TodayView() {
  useLoadOnShow();
  const [adding, setAdding] = useState(false);
  const items = useGtdStore((s) => s.items);
  const projects = useGtdStore((s) => s.projects);
  const { focusItemIds, quote, removeFromFocus, refreshQuote } = useFocusStore();
  const focused = focusItemIds
    .map((id) => items.find((i) => i.id === id) ?? projects.find((p) => p.id === id))
    .filter((i): i is GtdItem => !!i);
  const stats = useGtdStore.getState().getStats();
  const review = items.filter((i) => i.status === 'review');
  const now = new Date();

  const select = (id: string) => {
    if (useFocusStore.getState().addToFocus(id)) useGtdStore.getState().addToToday(id).catch(loggedByStore);
  };

  return (
    <div className="today-view">
      <div className="today-view__content">
        <header className="today-view__header">
          <div>
            <h1>{greeting(now.getHours())}</h1>
            <p className="today-view__date">
              {now.toLocaleDateString('en-US', { weekday: 'long', month: 'long', day: 'numeric' })}
            </p>
          </div>
          <button
            type="button"
            className="today-view__quote gtd-card"
            title="Click for new quote"
            onClick={refreshQuote}
          >
            <span className="today-view__quote-text">"{quote.text}"</span>
            <span className="today-view__quote-author">— {quote.author}</span>
          </button>
        </header>

        <section className="today-view__section">
          <h2>Today's Focus</h2>
          <div className="today-view__focus-list">
            {focused.map((item) => (
              <FocusItem key={item.id} item={item} onRemove={() => removeFromFocus(item.id)} />
            ))}
            {Array.from({ length: Math.max(0, FOCUS_LIMIT - focused.length) }, (_, i) => (
              <EmptyFocusSlot key={`empty-${i}`} onAdd={() => setAdding(true)} />
            ))}
          </div>
          <p className="today-view__hint">Pick up to 3 non-negotiables for today</p>
        </section>

        <div className="today-view__columns">
          <section className="today-view__section">
            <h2>Progress</h2>
            <div className="today-view__stats">
              <div className="today-view__stat">
                <span className="today-view__stat-value">{stats.done}</span>
                <span className="today-view__stat-label">Tasks Done</span>
              </div>
              <div className="today-view__stat">
                <span className="today-view__stat-value">{stats.inProgress}</span>
                <span className="today-view__stat-label">In Progress</span>
              </div>
              <div className="today-view__stat">
                <span className="today-view__stat-value">{stats.inbox}</span>
                <span className="today-view__stat-label">In Inbox</span>
              </div>
            </div>
            {stats.total > 0 && (
              <div className="today-view__progress">
                <div className="today-view__progress-fill" style={{ width: `${(stats.done / stats.total) * 100}%` }} />
              </div>
            )}
          </section>

          <section className="today-view__section">
            <h2>Ready for Review ({review.length})</h2>
            <div className="today-view__review-list">
              {review.length === 0 ? (
                <p className="today-view__empty-text">No items ready for review</p>
              ) : (
                review.slice(0, 5).map((item) => <ReviewItem key={item.id} item={item} />)
              )}
            </div>
          </section>
        </div>
      </div>
      {adding && <AddFocusModal onClose={() => setAdding(false)} onSelect={select} />}
    </div>
  );
}
