// Where an item's file lives in the vault, and how its file name is made.
import { isSafeId, type GtdItem } from './model';

export const SYSTEM_FOLDERS = ['_system/inbox', '_system/today', '_system/drafts', '_system/archive'];
/** Created in this order at every view show, and scanned in this order. */
export const VAULT_FOLDERS = [...SYSTEM_FOLDERS, 'projects'];

export class UnsafeIdError extends Error {
  constructor(id: unknown) {
    super(`Refused an unsafe item id: ${JSON.stringify(id)}`);
  }
}

function safe(id: unknown): string {
  if (!isSafeId(id)) throw new UnsafeIdError(id);
  return id;
}

/** The folder of an item relative to the vault; ids that could leave it are refused. */
export function itemFolder(item: Pick<GtdItem, 'id' | 'type' | 'status' | 'projectId'>): string {
  const id = safe(item.id);
  if (item.type === 'project') return `projects/${id}`;
  if (item.projectId) return `projects/${safe(item.projectId)}`;
  if (item.status === 'inbox' || item.status === 'clarify') return '_system/inbox';
  if (item.status === 'done') return '_system/archive';
  return '_system/today';
}

export function getItemFolder(item: Pick<GtdItem, 'id' | 'type' | 'status' | 'projectId'>, vault: string): string {
  return `${vault}/${itemFolder(item)}`;
}

export function slugify(title: string): string {
  let slug = title
    .toLowerCase()
    .replace(/[^a-z0-9\s-]/g, '')
    .replace(/\s+/g, '-')
    .replace(/-+/g, '-')
    .slice(0, 50);
  if (slug.startsWith('-')) slug = slug.slice(1);
  if (slug.endsWith('-')) slug = slug.slice(0, -1);
  return slug;
}

/** A new item's file name: its slug, or its id when the title gives none. */
export function fileNameFor(item: Pick<GtdItem, 'id' | 'title'>): string {
  return `${slugify(item.title) || item.id}.md`;
}

export function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

// A project folder's own files belong to the project and to the plan.
const RESERVED_IN_PROJECTS = new Set(['project.md', 'epic.md']);

/**
 * The names to try, in order, for a task file called `name` in `folder`:
 * the name itself, then "-2", "-3", ... before ".md", never a reserved name.
 */
export function* nameCandidates(folder: string, name: string, reserve: boolean): Generator<string> {
  const stem = name.endsWith('.md') ? name.slice(0, -3) : name;
  const reserved = reserve && /(^|\/)projects\/[^/]+$/.test(folder) ? RESERVED_IN_PROJECTS : null;
  for (let n = 1; ; n++) {
    const candidate = n === 1 ? `${stem}.md` : `${stem}-${n}.md`;
    if (!reserved?.has(candidate)) yield candidate;
  }
}
