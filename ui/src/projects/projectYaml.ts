// The front-matter dialect of epic, story, task, agent and skill files: read, write, and patch single keys.
import {
  bodyOf,
  findBlock,
  rewriteBody,
  rewriteKeys,
  segmentsOf,
  segmentValue,
  type Dialect,
  type KeyWrite,
  type Segment,
} from '../lib/frontMatter';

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

const PROJECT_DIALECT: Dialect<YamlValue> = {
  line: (value) => (value === '' ? [] : typedValue(value)),
  element: unquote,
  plain: typedValue,
  text: (value) => value,
  list: (elements) => elements,
};

function dataOf(lines: string[], segments: Segment[]): YamlData {
  const data: YamlData = Object.create(null);
  for (const segment of segments) {
    if (segment.key === null) continue;
    const read = segmentValue(lines, segment, PROJECT_DIALECT);
    if (read) data[segment.key] = read.value;
    else delete data[segment.key];
  }
  return data;
}

/**
 * Front-matter lines to values: each key with the lines indented under it; later keys win.
 * A key of one line, or with only "- " lines under it, reads as a simple line; anything else as YAML.
 */
export function parseSimpleYaml(text: string): YamlData {
  const lines = text.split('\n');
  return dataOf(lines, segmentsOf(lines));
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

export function parseProjectFile(text: string): ParsedFile {
  const block = findBlock(text);
  if (!block) return { data: Object.create(null), content: text };
  return { data: dataOf(block.lines, block.segments), content: bodyOf(block) };
}

export function serializeProjectFile(data: YamlInput, body: string): string {
  return `---\n${toSimpleYaml(data)}---\n\n${body}`;
}

const sameValue = (a: unknown, b: unknown) =>
  Array.isArray(a) && Array.isArray(b) ? a.length === b.length && a.every((x, n) => x === b[n]) : a === b;

/**
 * Rewrites only the given keys in the front matter, each with the lines under it, where its value
 * differs from the file's (absent values remove the key; a missing key goes after the key before it
 * in `order`, else at the end), so comments, unknown keys and every other value stay byte for byte;
 * a body, when given, replaces the text below the front matter.
 */
export function setFrontMatterValues(text: string, values: YamlInput, order: string[] = [], body?: string): string {
  const lineOf = (key: string) => toSimpleYaml({ [key]: values[key] }).replace(/\n$/, '');
  const block = findBlock(text);
  if (!block) {
    const front = Object.keys(values)
      .filter((key) => values[key] !== undefined)
      .map((key) => `${lineOf(key)}\n`)
      .join('');
    return `---\n${front}---\n\n${body ?? text}`;
  }
  const was = dataOf(block.lines, block.segments);
  const writes: KeyWrite[] = [];
  for (const key of Object.keys(values)) {
    const value = values[key];
    if (value === undefined ? !(key in was) : sameValue(was[key], value)) continue;
    writes.push({ key, lines: value === undefined ? null : lineOf(key).split('\n') });
  }
  const out = writes.length > 0 ? rewriteKeys(block, writes, order) : text;
  return body === undefined || body === bodyOf(block) ? out : rewriteBody(findBlock(out)!, body);
}
