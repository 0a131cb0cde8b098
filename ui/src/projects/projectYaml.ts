// The front-matter dialect of epic, story, task, agent and skill files: read, write, and patch single lines.

export type YamlValue = string | number | boolean | null | Array<string | number>;
export type YamlData = Record<string, YamlValue>;
export type YamlInput = Record<string, YamlValue | undefined>;

const INLINE_LIST_MAX = 3;
const INLINE_ELEMENT_MAX = 20;

/** "x" or 'x': a pair of the same quote at both ends; only a pair is ever removed. */
function isQuotedPair(text: string): boolean {
  return text.length >= 2 && (text[0] === '"' || text[0] === "'") && text[text.length - 1] === text[0];
}

function unquote(text: string): string {
  return isQuotedPair(text) ? text.slice(1, -1) : text;
}

function typedValue(value: string): YamlValue {
  if (isQuotedPair(value)) return value.slice(1, -1);
  if (value === 'true') return true;
  if (value === 'false') return false;
  if (value === 'null') return null;
  if (/^[0-9]+$/.test(value) || /^[0-9]+\.[0-9]+$/.test(value)) return Number(value);
  if (value.startsWith('[') && value.endsWith(']')) {
    const inner = value.slice(1, -1);
    if (inner.trim() === '') return [];
    return inner.split(',').map((part) => unquote(part.trim()));
  }
  return value;
}

/** Front-matter lines to values; later keys win, block lists close at the next key. */
export function parseSimpleYaml(text: string): YamlData {
  const data: YamlData = Object.create(null);
  let listKey: string | null = null;
  let list: string[] = [];
  const closeList = () => {
    if (listKey !== null) data[listKey] = list;
    listKey = null;
  };
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (line === '' || line.startsWith('#')) continue;
    if (line.startsWith('- ')) {
      if (listKey !== null) list.push(unquote(line.slice(2).trim()));
      continue;
    }
    const colon = line.indexOf(':');
    if (colon < 1) continue;
    closeList();
    const key = line.slice(0, colon).trim();
    const value = line.slice(colon + 1).trim();
    if (value === '') {
      listKey = key;
      list = [];
    } else {
      data[key] = typedValue(value);
    }
  }
  closeList();
  return data;
}

// A bare text that the reader would change: typed, trimmed, unquoted or taken for a list.
function readsBackChanged(text: string): boolean {
  return text === '' || text !== text.trim() || typedValue(text) !== text;
}

// Inline elements are read as texts, trimmed and unquoted, and split at every ",".
function changedAsElement(element: string): boolean {
  return element === '' || element !== element.trim() || isQuotedPair(element);
}

function scalarText(value: Exclude<YamlValue, unknown[]>): string {
  if (typeof value !== 'string') return String(value);
  if (/[:#\r\n]/.test(value) || readsBackChanged(value)) return `"${value}"`;
  return value;
}

function inlineSafe(element: string): boolean {
  return element.length < INLINE_ELEMENT_MAX && !element.includes(',') && !changedAsElement(element);
}

function blockElement(element: string): string {
  return changedAsElement(element) ? `"${element}"` : element;
}

/** One line per key (block lists take several), each ending in a line feed; absent values are skipped. */
export function toSimpleYaml(data: YamlInput): string {
  let out = '';
  for (const [key, value] of Object.entries(data)) {
    if (value === undefined) continue;
    if (Array.isArray(value)) {
      const elements = value.map(String);
      if (elements.length === 0) out += `${key}: []\n`;
      else if (elements.length <= INLINE_LIST_MAX && elements.every(inlineSafe))
        out += `${key}: [${elements.join(', ')}]\n`;
      else out += `${key}:\n${elements.map((e) => `  - ${blockElement(e)}\n`).join('')}`;
    } else {
      out += `${key}: ${scalarText(value)}\n`;
    }
  }
  return out;
}

export interface ParsedFile {
  data: YamlData;
  content: string;
}

// Where the front matter lies: its lines are text[start, end) (empty when the block is),
// and the closing "---" begins at close.
function frontMatterBounds(text: string): { start: number; end: number; close: number } | null {
  if (!text.startsWith('---\n')) return null;
  const lineFeed = text.indexOf('\n---', 3);
  if (lineFeed < 0) return null;
  return { start: 4, end: Math.max(lineFeed, 4), close: lineFeed + 1 };
}

export function parseProjectFile(text: string): ParsedFile {
  const bounds = frontMatterBounds(text);
  if (!bounds) return { data: Object.create(null), content: text };
  let rest = text.slice(bounds.close + 3);
  if (rest.startsWith('\n')) rest = rest.slice(1);
  return { data: parseSimpleYaml(text.slice(bounds.start, bounds.end)), content: rest.trim() };
}

export function serializeProjectFile(data: YamlInput, body: string): string {
  return `---\n${toSimpleYaml(data)}---\n\n${body}`;
}

function keyOfLine(line: string): string | null {
  const trimmed = line.trim();
  if (trimmed === '' || trimmed.startsWith('#') || trimmed.startsWith('- ')) return null;
  const colon = trimmed.indexOf(':');
  return colon < 1 ? null : trimmed.slice(0, colon).trim();
}

/**
 * Rewrites only the lines of the given keys in the front matter (adding missing ones at its end),
 * so comments, unknown lines and every other value stay byte for byte.
 */
export function setFrontMatterValues(text: string, values: YamlData): string {
  const lineOf = (key: string) => toSimpleYaml({ [key]: values[key] }).replace(/\n$/, '');
  const bounds = frontMatterBounds(text);
  if (!bounds) {
    const block = Object.keys(values)
      .map((key) => `${lineOf(key)}\n`)
      .join('');
    return `---\n${block}---\n\n${text}`;
  }
  const missing = new Set(Object.keys(values));
  const front = text.slice(bounds.start, bounds.end);
  const lines = front === '' ? [] : front.split('\n');
  const patched = lines.map((line) => {
    const key = keyOfLine(line);
    if (key === null || !(key in values)) return line;
    missing.delete(key);
    return lineOf(key) + (line.endsWith('\r') ? '\r' : '');
  });
  for (const key of missing) patched.push(lineOf(key));
  if (front === '') return `---\n${patched.map((l) => `${l}\n`).join('')}${text.slice(bounds.close)}`;
  return text.slice(0, bounds.start) + patched.join('\n') + text.slice(bounds.end);
}
