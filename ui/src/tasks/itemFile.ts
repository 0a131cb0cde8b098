// The task item file: a front-matter block of simple key lines and the description below it.
import { isSafeId, isoDate, type FrontLine, type GtdItem } from './model';

export type FrontValue = string | boolean | string[];
export type FrontMatter = Record<string, FrontValue>;
type WriteValue = FrontValue | number | null | undefined;

const LINE_BREAKS = /\r\n|\r|\n/g;

// Quoted when the reader would otherwise change it: a colon or "#", blanks or
// quotes at either end (the reader trims and unquotes), or an inline list.
function needsQuotes(text: string): boolean {
  if (text === '') return true;
  if (text.includes(':') || text.includes('#')) return true;
  if (/^["'\s]|["'\s]$/.test(text)) return true;
  return text.startsWith('[') && text.endsWith(']');
}

function writeText(text: string): string {
  const line = text.replace(LINE_BREAKS, ' ');
  return needsQuotes(line) ? `"${line.replace(/"/g, '\\"')}"` : line;
}

function writeEntry(key: string, value: WriteValue): string[] {
  if (value === undefined || value === null) return [];
  if (Array.isArray(value)) {
    if (value.length === 0) return [`${key}: []`];
    return [`${key}:`, ...value.map((element) => `  - ${String(element).replace(LINE_BREAKS, ' ')}`)];
  }
  if (typeof value === 'boolean' || typeof value === 'number') return [`${key}: ${value}`];
  return [`${key}: ${writeText(value)}`];
}

/** The keys the app reads and writes for an item of this type; every other key is the user's. */
const OWN_KEYS = [
  'id',
  'type',
  'title',
  'status',
  'priority',
  'isToday',
  'created',
  'updated',
  'tags',
  'projectId',
  'parentId',
  'assignedAgent',
  'dueDate',
];
const TASK_KEYS = new Set(OWN_KEYS);
const PROJECT_KEYS = new Set([...OWN_KEYS, 'taskIds']);
const ownKeys = (type: string) => (type === 'project' ? PROJECT_KEYS : TASK_KEYS);

/**
 * The front matter in key order; with the file's own lines, those lines in
 * their order instead, each key of the app written at its old place (once),
 * and keys it did not have yet after the key that comes before them.
 */
function frontMatterLines(frontMatter: Record<string, WriteValue>, kept: FrontLine[] | undefined): string[] {
  const keys = Object.keys(frontMatter);
  if (!kept) return keys.flatMap((key) => writeEntry(key, frontMatter[key]));
  const blocks: string[][] = [];
  const placed = new Map<string, string[]>();
  for (const line of kept) {
    if (typeof line === 'string') blocks.push([line]);
    else if (!placed.has(line.key)) {
      const block = line.key in frontMatter ? writeEntry(line.key, frontMatter[line.key]) : [];
      placed.set(line.key, block);
      blocks.push(block);
    }
  }
  let anchor: string[] | null = null;
  for (const key of keys) {
    let block = placed.get(key);
    if (!block) {
      block = writeEntry(key, frontMatter[key]);
      placed.set(key, block);
      blocks.splice(anchor ? blocks.indexOf(anchor) + 1 : 0, 0, block);
    }
    anchor = block;
  }
  return blocks.flat();
}

export function serializeItemFile(frontMatter: Record<string, WriteValue>, body: string, kept?: FrontLine[]): string {
  return ['---', ...frontMatterLines(frontMatter, kept), '---', '', body].join('\n');
}

const given = (text: string | undefined) => (text ? text : undefined);

export function itemToFile(item: GtdItem): string {
  const frontMatter: Record<string, WriteValue> = {
    id: item.id,
    type: item.type,
    title: item.title,
    status: item.status,
    priority: item.priority,
    isToday: item.isToday,
    created: item.created,
    updated: item.updated,
    tags: item.tags,
    projectId: given(item.projectId),
    parentId: given(item.parentId),
    assignedAgent: given(item.assignedAgent),
    dueDate: given(item.dueDate),
  };
  if (item.type === 'project' && item.taskIds) frontMatter.taskIds = item.taskIds;
  return serializeItemFile(frontMatter, item.description, item.frontLines);
}

// Only a matching pair is removed; inside double quotes the writer's one
// backslash before each quote is dropped again, nothing else is unescaped.
function unquote(text: string): string {
  if (text.length >= 2) {
    const first = text[0];
    if ((first === '"' || first === "'") && text[text.length - 1] === first) {
      const inner = text.slice(1, -1);
      return first === '"' ? inner.replace(/\\"/g, '"') : inner;
    }
  }
  return text;
}

// Numbers stay text: no item field is numeric, and "007" must read back as written.
function readValue(value: string): FrontValue {
  if (value === '[]') return [];
  if (value.startsWith('[') && value.endsWith(']')) {
    return value
      .slice(1, -1)
      .split(',')
      .map((part) => unquote(part.trim()))
      .filter((part) => part !== '');
  }
  if (value === 'true') return true;
  if (value === 'false') return false;
  return unquote(value);
}

/** Front-matter lines of one key (its key line and the lines that continue it), or a line of no key. */
export interface FrontSegment {
  key: string | null;
  lines: string[];
}

export interface ParsedItemFile {
  frontMatter: FrontMatter;
  body: string;
  segments: FrontSegment[];
}

export function parseItemFile(text: string): ParsedItemFile | null {
  let source = text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
  source = source.replace(/\r\n/g, '\n');
  if (!source.startsWith('---\n')) return null;
  const end = source.indexOf('\n---', 3);
  if (end < 0) return null;
  let rest = source.slice(end + 4);
  if (rest.startsWith('\n')) rest = rest.slice(1);

  const frontMatter: FrontMatter = {};
  const segments: FrontSegment[] = [];
  let current: FrontSegment | null = null;
  let listKey: string | null = null;
  let list: string[] = [];
  for (const raw of end > 4 ? source.slice(4, end).split('\n') : []) {
    const line = raw.trim();
    if (line === '' || line.startsWith('#')) {
      segments.push({ key: null, lines: [raw] });
      continue;
    }
    if (listKey !== null && line.startsWith('- ')) {
      list.push(line.slice(2).trim());
      current?.lines.push(raw);
      continue;
    }
    const colon = line.indexOf(':');
    if (colon <= 0) {
      // not read, but kept with the key it follows
      if (current) current.lines.push(raw);
      else segments.push({ key: null, lines: [raw] });
      continue;
    }
    if (listKey !== null) {
      frontMatter[listKey] = list;
      listKey = null;
    }
    const key = line.slice(0, colon).trim();
    const value = line.slice(colon + 1).trim();
    current = { key, lines: [raw] };
    segments.push(current);
    if (value === '') {
      listKey = key;
      list = [];
    } else {
      frontMatter[key] = readValue(value);
    }
  }
  if (listKey !== null) frontMatter[listKey] = list;
  return { frontMatter, body: rest.trim(), segments };
}

// Text fields take the source text back; a list is no text.
function asText(value: FrontValue | undefined): string | undefined {
  if (typeof value === 'string') return value;
  if (typeof value === 'boolean') return String(value);
  return undefined;
}

const asList = (value: FrontValue | undefined): string[] => (Array.isArray(value) ? value.map(String) : []);

/** The item in a file, or null when the file is no valid item. */
export function fileToItem(text: string, path: string, today = isoDate()): GtdItem | null {
  const parsed = parseItemFile(text);
  if (!parsed) return null;
  const fm = parsed.frontMatter;
  const id = asText(fm.id);
  const type = asText(fm.type);
  // a present, empty title is kept (the older writer gave "title:" for it)
  const title = Array.isArray(fm.title) && fm.title.length === 0 ? '' : asText(fm.title);
  if (!id || !type || title === undefined) return null;
  const projectId = asText(fm.projectId) || undefined;
  if (!isSafeId(id) || (projectId !== undefined && !isSafeId(projectId))) {
    console.warn('Skipped item file with an unsafe id:', path);
    return null;
  }
  const item: GtdItem = {
    id,
    type: type as GtdItem['type'],
    title,
    description: parsed.body,
    status: (asText(fm.status) || 'inbox') as GtdItem['status'],
    priority: (asText(fm.priority) || 'medium') as GtdItem['priority'],
    isToday: fm.isToday === true,
    created: asText(fm.created) ?? today,
    updated: asText(fm.updated) ?? today,
    tags: asList(fm.tags),
    filePath: path,
  };
  if (projectId) item.projectId = projectId;
  for (const key of ['parentId', 'assignedAgent', 'dueDate'] as const) {
    const value = asText(fm[key]);
    if (value) item[key] = value;
  }
  if (type === 'project') item.taskIds = asList(fm.taskIds);
  const own = ownKeys(type);
  item.frontLines = parsed.segments.flatMap((seg): FrontLine[] =>
    seg.key !== null && own.has(seg.key) ? [{ key: seg.key }] : seg.lines,
  );
  return item;
}
