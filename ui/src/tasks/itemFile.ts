// The task item file: a front-matter block of key lines and the description below it; updates rewrite single keys.
import {
  bodyOf,
  findBlock,
  rewriteBody,
  rewriteKeys,
  segmentValue,
  type Block,
  type Dialect,
  type KeyWrite,
} from '../lib/frontMatter';
import { isSafeId, isoDate, type GtdItem } from './model';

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

export function serializeItemFile(frontMatter: Record<string, WriteValue>, body: string): string {
  const keys = Object.keys(frontMatter);
  return ['---', ...keys.flatMap((key) => writeEntry(key, frontMatter[key])), '---', '', body].join('\n');
}

const given = (text: string | undefined) => (text ? text : undefined);

function frontMatterOf(item: GtdItem): Record<string, WriteValue> {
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
  return frontMatter;
}

export function itemToFile(item: GtdItem): string {
  return serializeItemFile(frontMatterOf(item), item.description);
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

export interface ParsedItemFile {
  frontMatter: FrontMatter;
  body: string;
  block: Block;
}

const ITEM_DIALECT: Dialect<FrontValue> = {
  line: (value) => (value === '' ? [] : readValue(value)),
  element: (text) => text,
  plain: (source) => readValue(source),
  text: (value) => value,
  list: (elements) => elements,
};

/** Null when the text has no front-matter block. Of a repeated key the last one counts. */
export function parseItemFile(text: string): ParsedItemFile | null {
  const block = findBlock(text);
  if (!block) return null;
  const frontMatter: FrontMatter = {};
  for (const segment of block.segments) {
    if (segment.key === null) continue;
    const read = segmentValue(block.lines, segment, ITEM_DIALECT);
    if (read) frontMatter[segment.key] = read.value;
    else delete frontMatter[segment.key];
  }
  return { frontMatter, body: bodyOf(block), block };
}

// Text fields take the source text back; a list is no text.
function asText(value: FrontValue | undefined): string | undefined {
  if (typeof value === 'string') return value;
  if (typeof value === 'boolean') return String(value);
  return undefined;
}

const asList = (value: FrontValue | undefined): string[] => (Array.isArray(value) ? value.map(String) : []);

type ReadFields = Omit<GtdItem, 'description' | 'filePath' | 'id' | 'type' | 'title'> & {
  id?: string;
  type?: string;
  title?: string;
};

// The item's fields as the front matter gives them, before any check.
function fieldsOf(fm: FrontMatter, today: string): ReadFields {
  const fields: ReadFields = {
    id: asText(fm.id),
    type: asText(fm.type),
    // a present, empty title is kept (the older writer gave "title:" for it)
    title: Array.isArray(fm.title) && fm.title.length === 0 ? '' : asText(fm.title),
    status: (asText(fm.status) || 'inbox') as GtdItem['status'],
    priority: (asText(fm.priority) || 'medium') as GtdItem['priority'],
    isToday: fm.isToday === true,
    created: asText(fm.created) ?? today,
    updated: asText(fm.updated) ?? today,
    tags: asList(fm.tags),
  };
  for (const key of ['projectId', 'parentId', 'assignedAgent', 'dueDate'] as const) {
    const value = asText(fm[key]);
    if (value) fields[key] = value;
  }
  if (fields.type === 'project') fields.taskIds = asList(fm.taskIds);
  return fields;
}

/** The item in a file, or null when the file is no valid item. */
export function fileToItem(text: string, path: string, today = isoDate()): GtdItem | null {
  const parsed = parseItemFile(text);
  if (!parsed) return null;
  const { id, type, title, ...rest } = fieldsOf(parsed.frontMatter, today);
  if (!id || !type || title === undefined) return null;
  if (!isSafeId(id) || (rest.projectId !== undefined && !isSafeId(rest.projectId))) {
    console.warn('Skipped item file with an unsafe id:', path);
    return null;
  }
  return { id, type: type as GtdItem['type'], title, description: parsed.body, ...rest, filePath: path };
}

const sameValue = (a: unknown, b: unknown) =>
  Array.isArray(a) && Array.isArray(b) ? a.length === b.length && a.every((x, n) => x === b[n]) : a === b;

/**
 * The file's text with the given fields of the item written into it: a key whose value differs
 * from the file's is written on its own line(s) at its place, or removed when the item has none;
 * an app key the file lacks is added after the key before it; every other byte stays. Null when the text has no front-matter block.
 */
export function patchItemFile(text: string, item: GtdItem, fields: Iterable<string>): string | null {
  const parsed = parseItemFile(text);
  if (!parsed) return null;
  const wanted = new Set(fields);
  const was = fieldsOf(parsed.frontMatter, '') as Record<string, unknown>;
  const fresh = frontMatterOf(item);
  const own = [...ownKeys(item.type)];
  const writes: KeyWrite[] = [];
  for (const key of own) {
    // a key of the app's that the file lacks is written as the whole-file writer would
    const lacking = !(key in parsed.frontMatter);
    if (!lacking && (!wanted.has(key) || sameValue(was[key], fresh[key] ?? undefined))) continue;
    const lines = writeEntry(key, fresh[key]);
    writes.push({ key, lines: lines.length > 0 ? lines : null });
  }
  let out = writes.length > 0 ? rewriteKeys(parsed.block, writes, own) : text;
  if (wanted.has('description') && item.description !== parsed.body) {
    out = rewriteBody(findBlock(out)!, item.description);
  }
  return out;
}
