// Task items: the record, its statuses and priorities with their colours, ids and dates.

export type ItemType = 'task' | 'project';
export type ItemStatus = 'inbox' | 'clarify' | 'ready' | 'executing' | 'review' | 'done' | 'blocked' | 'someday';
export type Priority = 'low' | 'medium' | 'high' | 'critical';

export interface GtdItem {
  id: string;
  type: ItemType;
  title: string;
  description: string;
  status: ItemStatus;
  priority: Priority;
  isToday: boolean;
  created: string;
  updated: string;
  tags: string[];
  projectId?: string;
  parentId?: string;
  assignedAgent?: string;
  dueDate?: string;
  taskIds?: string[];
  /** Absolute path of the item's file; memory only. */
  filePath?: string;
}

export interface StatusInfo {
  status: ItemStatus;
  label: string;
  color: string;
}

// In the order of the editor's status buttons.
export const STATUSES: StatusInfo[] = [
  { status: 'inbox', label: 'Inbox', color: '#94a3b8' },
  { status: 'clarify', label: 'Clarifying', color: '#f59e0b' },
  { status: 'ready', label: 'Ready', color: '#3b82f6' },
  { status: 'executing', label: 'Executing', color: '#8b5cf6' },
  { status: 'review', label: 'Review', color: '#ec4899' },
  { status: 'done', label: 'Done', color: '#10b981' },
  { status: 'blocked', label: 'Blocked', color: '#ef4444' },
  { status: 'someday', label: 'Someday', color: '#6b7280' },
];

const STATUS_BY_NAME = new Map(STATUSES.map((s) => [s.status as string, s]));

// Values read from files are not checked, so unknown ones get a neutral look.
export function statusInfo(status: string): StatusInfo {
  return STATUS_BY_NAME.get(status) ?? { status: status as ItemStatus, label: status, color: '#94a3b8' };
}

export const PRIORITY_COLORS: Record<Priority, string> = {
  low: '#94a3b8',
  medium: '#3b82f6',
  high: '#f59e0b',
  critical: '#ef4444',
};

export const PRIORITY_OPTIONS: { value: Priority; label: string }[] = [
  { value: 'low', label: 'Low' },
  { value: 'medium', label: 'Medium' },
  { value: 'high', label: 'High' },
  { value: 'critical', label: 'Critical' },
];

export function priorityColor(priority: string): string {
  return PRIORITY_COLORS[priority as Priority] ?? PRIORITY_COLORS.medium;
}

const sameList = (a: string[] | undefined, b: string[] | undefined) =>
  a === b || (!!a && !!b && a.length === b.length && a.every((x, i) => x === b[i]));

const SCALAR_FIELDS = [
  'id',
  'type',
  'title',
  'description',
  'status',
  'priority',
  'isToday',
  'created',
  'updated',
  'projectId',
  'parentId',
  'assignedAgent',
  'dueDate',
  'filePath',
] as const;

/** Same values in every field. */
export function sameItem(a: GtdItem, b: GtdItem): boolean {
  return SCALAR_FIELDS.every((k) => a[k] === b[k]) && sameList(a.tags, b.tags) && sameList(a.taskIds, b.taskIds);
}

/**
 * The fresh list, with each item that did not change replaced by its old
 * object, and the old list itself when nothing changed: a reload then
 * re-renders only what differs.
 */
export function keepUnchanged(old: GtdItem[], fresh: GtdItem[]): GtdItem[] {
  const byId = new Map(old.map((item) => [item.id, item]));
  let same = old.length === fresh.length;
  const out = fresh.map((item, n) => {
    const prev = byId.get(item.id);
    const kept = prev && sameItem(prev, item) ? prev : item;
    if (kept !== old[n]) same = false;
    return kept;
  });
  return same ? old : out;
}

// Ids become one folder or file name: anything that is one path component.
export function isSafeId(id: unknown): id is string {
  return typeof id === 'string' && id !== '' && id !== '.' && id !== '..' && !/[/\\\0]/.test(id);
}

export function generateGtdItemId(prefix: string, now = Date.now(), random = Math.random()): string {
  return `${prefix}-${now}-${random.toString(36).substring(2, 11)}`;
}

/** UTC calendar date, YYYY-MM-DD. */
export function isoDate(ms = Date.now()): string {
  return new Date(ms).toISOString().slice(0, 10);
}

const DAY_MS = 86_400_000;
const STARTED_AT = Date.now();
// The sample data's dates: fixed for the life of the page.
export const TODAY = isoDate(STARTED_AT);
export const YESTERDAY = isoDate(STARTED_AT - DAY_MS);
