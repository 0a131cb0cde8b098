// The task views' rules: capture parsing, filters, sort ranks, counts and the run message.
import type { GtdItem } from './model';

/** "Buy milk #errands #home" → title "Buy milk", tags errands and home. */
export function parseCapture(text: string): { title: string; tags: string[] } {
  const tags = [...text.matchAll(/#([a-zA-Z0-9_]+)/g)].map((m) => m[1]);
  return { title: text.replace(/#[a-zA-Z0-9_]+/g, '').trim(), tags };
}

/** Characters of a description that reach a row: more than its few clamped lines show at any width. */
export const PREVIEW_CHARS = 2000;

/**
 * The start of a description for a row that shows a few lines of it, so a
 * very long one is never laid out whole; blanks are collapsed as the row does.
 */
export function previewText(text: string, max = PREVIEW_CHARS): string {
  if (text.length <= max) return text;
  const flat = text.slice(0, max * 4).replace(/\s+/g, ' ');
  if (flat.length <= max && text.length <= max * 4) return flat;
  let cut = flat.slice(0, max);
  if (/[\uD800-\uDBFF]$/.test(cut)) cut = cut.slice(0, -1);
  return `${cut.trimEnd()}…`;
}

/** Comma-separated tags from a form field. */
export function splitTags(text: string): string[] {
  return text
    .split(',')
    .map((t) => t.trim())
    .filter((t) => t !== '');
}

export type TaskFilter = 'all' | 'active' | 'today' | 'done';
export type TaskSort = 'priority' | 'status' | 'created';
export type ProjectFilter = 'all' | 'active' | 'done';

const TASK_FILTERS: Record<TaskFilter, (t: GtdItem) => boolean> = {
  all: () => true,
  active: (t) => t.status !== 'done' && t.status !== 'someday',
  today: (t) => t.isToday,
  done: (t) => t.status === 'done',
};

export const filterTasks = (tasks: GtdItem[], filter: TaskFilter) => tasks.filter(TASK_FILTERS[filter]);

const PROJECT_FILTERS: Record<ProjectFilter, (p: GtdItem) => boolean> = {
  all: () => true,
  active: (p) => p.status !== 'done',
  done: (p) => p.status === 'done',
};

export const filterProjects = (projects: GtdItem[], filter: ProjectFilter) => projects.filter(PROJECT_FILTERS[filter]);

const PRIORITY_RANK: Record<string, number> = { critical: 0, high: 1, medium: 2, low: 3 };
const STATUS_RANK: Record<string, number> = {
  inbox: 0,
  clarify: 1,
  ready: 2,
  executing: 3,
  review: 4,
  blocked: 5,
  done: 6,
  someday: 7,
};
// values outside the tables go last
const rank = (table: Record<string, number>, key: string) => table[key] ?? Number.MAX_SAFE_INTEGER;

const COMPARE: Record<TaskSort, (a: GtdItem, b: GtdItem) => number> = {
  priority: (a, b) => rank(PRIORITY_RANK, a.priority) - rank(PRIORITY_RANK, b.priority),
  status: (a, b) => rank(STATUS_RANK, a.status) - rank(STATUS_RANK, b.status),
  created: (a, b) => (a.created === b.created ? 0 : a.created < b.created ? 1 : -1),
};

/** A stable sort: equal ranks keep store order. */
export const sortTasks = (tasks: GtdItem[], key: TaskSort) => [...tasks].sort(COMPARE[key]);

/** Tasks and done tasks of a project, counted from the tasks' own project ids. */
export function projectProgress(projectId: string, items: GtdItem[]): { done: number; total: number; percent: number } {
  const tasks = items.filter((i) => i.projectId === projectId);
  const done = tasks.filter((t) => t.status === 'done').length;
  return { done, total: tasks.length, percent: tasks.length ? Math.round((done / tasks.length) * 100) : 0 };
}

export function focusCandidates(items: GtdItem[], focusIds: string[]): GtdItem[] {
  return items.filter((i) => (i.status === 'ready' || i.status === 'executing') && !focusIds.includes(i.id));
}

export function greeting(hour: number): string {
  if (hour < 12) return 'Good morning';
  if (hour < 18) return 'Good afternoon';
  return 'Good evening';
}

export function runMessage(task: Pick<GtdItem, 'title' | 'description' | 'tags'>, vaultPath: string | null): string {
  let text = vaultPath ? `Working directory: ${vaultPath}\n\n` : '';
  text += `Execute this task: **${task.title}**`;
  if (task.description) text += `\n\nDetails:\n${task.description}`;
  if (task.tags.length > 0) text += `\n\nTags: ${task.tags.join(', ')}`;
  return text;
}
