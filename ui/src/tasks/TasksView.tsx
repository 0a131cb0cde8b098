// Tasks: the tasks outside projects, filtered and sorted, with "Run with Claude" and the new-task form.
import { memo, useMemo, useState, type FormEvent } from 'react';
import { Circle, CircleCheck, LoaderCircle, Play, Plus, SquareCheckBig, Star } from 'lucide-react';
import './tasks.css';
import { sendRefusal, useChatStore } from '../stores/chatStore';
import { useStore } from '../stores/store';
import { PriorityLabel, StatusBadge, TagList } from './badges';
import { loggedByStore, useGtdStore } from './gtdStore';
import type { GtdItem, Priority } from './model';
import { Modal } from './Modal';
import { useLoadOnShow } from './useLoadOnShow';
import { useProgressiveList } from './useProgressiveList';
import { EmptyState, FilterBar, FormField, FormFooter, PrioritySelect } from './viewParts';
import { filterTasks, runMessage, sortTasks, splitTags, type TaskFilter, type TaskSort } from './viewRules';

const FILTERS: { id: TaskFilter; label: string; counted: boolean }[] = [
  { id: 'all', label: 'All', counted: true },
  { id: 'active', label: 'Active', counted: true },
  { id: 'today', label: 'Today', counted: true },
  { id: 'done', label: 'Done', counted: false },
];

const SORTS: { id: TaskSort; label: string }[] = [
  { id: 'priority', label: 'Sort by Priority' },
  { id: 'status', label: 'Sort by Status' },
  { id: 'created', label: 'Sort by Date' },
];

const NEW_TASK_PRIORITIES: { value: Priority; label: string }[] = [
  { value: 'low', label: '🟢 Low' },
  { value: 'medium', label: '🟡 Medium' },
  { value: 'high', label: '🟠 High' },
  { value: 'critical', label: '🔴 Critical' },
];

const NOT_STARTED = 'The chat did not start a run for this task.';

/**
 * Hands the task to the chat; it counts as executing only once the chat took
 * the run. Resolves with the chat's reason when it did not.
 */
export async function runWithClaude(item: GtdItem): Promise<string | null> {
  const chat = useChatStore.getState;
  const refusal = sendRefusal(chat());
  if (refusal) return refusal;
  const accepted = await chat().sendMessage(runMessage(item, useStore.getState().vaultPath));
  if (!accepted) return chat().error || NOT_STARTED;
  await useGtdStore.getState().setStatus(item.id, 'executing');
  return null;
}

// Rows re-render only when their item changed: a reload keeps unchanged items.
export const TaskRow = memo(function TaskRow({ item }: { item: GtdItem }) {
  const [running, setRunning] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);
  const done = item.status === 'done';
  const { setStatus, addToToday, removeFromToday, setEditingItem } = useGtdStore.getState();

  const run = async () => {
    if (running) return;
    setRunning(true);
    setRefusal(null);
    try {
      setRefusal(await runWithClaude(item));
    } catch (error) {
      console.error('Failed to run task:', error);
    } finally {
      setRunning(false);
    }
  };

  return (
    <div
      className={`tasks-view__item gtd-card${done ? ' tasks-view__item--done' : ''}`}
      onClick={() => setEditingItem(item.id)}
    >
      <button
        type="button"
        className="tasks-view__check"
        aria-label={done ? 'Mark as not done' : 'Mark as done'}
        onClick={(e) => {
          e.stopPropagation();
          setStatus(item.id, done ? 'ready' : 'done').catch(loggedByStore);
        }}
      >
        {done ? <CircleCheck size={20} /> : <Circle size={20} />}
      </button>
      <div className="tasks-view__item-content">
        <div className="tasks-view__item-title">{item.title}</div>
        <TagList tags={item.tags} />
        {refusal && (
          <div className="tasks-view__refusal" role="alert">
            {refusal}
          </div>
        )}
      </div>
      <div className="tasks-view__controls" onClick={(e) => e.stopPropagation()}>
        {!done && item.status !== 'executing' && (
          <button
            type="button"
            className="tasks-view__run"
            title="Run with Claude"
            disabled={running}
            onClick={() => void run()}
          >
            {running ? <LoaderCircle size={16} className="gtd-spin" /> : <Play size={16} fill="currentColor" />}
          </button>
        )}
        {item.status === 'executing' && (
          <span className="tasks-view__running" title="Running with Claude">
            <LoaderCircle size={14} className="gtd-spin" /> Running
          </span>
        )}
        <button
          type="button"
          className={`tasks-view__today${item.isToday ? ' tasks-view__today--on' : ''}`}
          title={item.isToday ? 'Remove from Today' : 'Add to Today'}
          onClick={() => (item.isToday ? removeFromToday(item.id) : addToToday(item.id)).catch(loggedByStore)}
        >
          <Star size={16} fill={item.isToday ? 'currentColor' : 'none'} />
        </button>
        <StatusBadge status={item.status} label />
        <PriorityLabel priority={item.priority} />
      </div>
    </div>
  );
});

export function NewTaskModal({ onClose }: { onClose: () => void }) {
  const [title, setTitle] = useState('');
  const [description, setDescription] = useState('');
  const [priority, setPriority] = useState<Priority>('medium');
  const [tags, setTags] = useState('');
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!title.trim()) return;
    useGtdStore
      .getState()
      .createItem({ title, description, priority, tags: splitTags(tags), status: 'ready' })
      .catch(loggedByStore);
    onClose();
  };
  return (
    <Modal title="✨ New Task" onClose={onClose}>
      <form onSubmit={submit}>
        <FormField id="new-task-title" label="Title *">
          <input
            id="new-task-title"
            className="pm-input"
            placeholder="What needs to be done?"
            autoFocus
            value={title}
            onChange={(e) => setTitle(e.target.value)}
          />
        </FormField>
        <FormField id="new-task-description" label="Description">
          <textarea
            id="new-task-description"
            className="pm-textarea"
            rows={4}
            placeholder="Add details, context, or acceptance criteria..."
            value={description}
            onChange={(e) => setDescription(e.target.value)}
          />
        </FormField>
        <FormField id="new-task-priority" label="Priority">
          <PrioritySelect
            id="new-task-priority"
            value={priority}
            onChange={setPriority}
            options={NEW_TASK_PRIORITIES}
          />
        </FormField>
        <FormField id="new-task-tags" label="Tags">
          <input
            id="new-task-tags"
            className="pm-input"
            placeholder="e.g., work, urgent, meeting (comma separated)"
            value={tags}
            onChange={(e) => setTags(e.target.value)}
          />
        </FormField>
        <FormFooter onCancel={onClose} submitLabel="Create Task" disabled={!title.trim()} />
      </form>
    </Modal>
  );
}

export function TasksView() {
  useLoadOnShow();
  const [creating, setCreating] = useState(false);
  const [filter, setFilter] = useState<TaskFilter>('active');
  const [sort, setSort] = useState<TaskSort>('priority');
  const items = useGtdStore((s) => s.items);
  const isLoading = useGtdStore((s) => s.isLoading);
  const working = useMemo(() => items.filter((i) => !i.projectId), [items]);
  const counts = useMemo(() => new Map(FILTERS.map((f) => [f.id, filterTasks(working, f.id).length])), [working]);
  const sorted = useMemo(() => sortTasks(filterTasks(working, filter), sort), [working, filter, sort]);
  const { shown, sentinel } = useProgressiveList(sorted);

  return (
    <div className="tasks-view" aria-busy={isLoading}>
      <header className="gtd-view-header">
        <h1>Tasks</h1>
        <button type="button" className="pm-btn pm-btn--primary" onClick={() => setCreating(true)}>
          <Plus size={16} /> New Task
        </button>
      </header>
      <div className="tasks-view__toolbar">
        <FilterBar
          filters={FILTERS.map((f) => ({ id: f.id, label: f.counted ? `${f.label} (${counts.get(f.id)})` : f.label }))}
          active={filter}
          onSelect={setFilter}
        />
        <select
          className="pm-select tasks-view__sort"
          value={sort}
          onChange={(e) => setSort(e.target.value as TaskSort)}
        >
          {SORTS.map((s) => (
            <option key={s.id} value={s.id}>
              {s.label}
            </option>
          ))}
        </select>
      </div>
      {sorted.length === 0 ? (
        <EmptyState icon={<SquareCheckBig size={48} />} title="No tasks" text="Create a task to get started" />
      ) : (
        <div className="tasks-view__list">
          {shown.map((item) => (
            <TaskRow key={item.id} item={item} />
          ))}
          {sentinel && <div ref={sentinel} className="gtd-list-more" />}
        </div>
      )}
      {creating && <NewTaskModal onClose={() => setCreating(false)} />}
    </div>
  );
}
