// Front-matter blocks of vault files: where the block lies, which lines belong to which top-level key,
// the YAML value of a key written over several lines, and rewriting single keys with every other byte kept.
import { isScalar, isSeq, parseDocument, type Scalar } from 'yaml';

/** The lines of one top-level key (its key line and the lines under it), or a line of no key. */
export interface Segment {
  key: string | null;
  /** Indexes into the block's lines, inclusive. */
  first: number;
  last: number;
}

export interface Block {
  text: string;
  /** Front-matter lines, text[start, end) split at line feeds; a carriage return stays on its line. */
  lines: string[];
  start: number;
  end: number;
  segments: Segment[];
  eol: '\n' | '\r\n';
  /** The text after the closing fence line's "---". */
  afterFence: string;
}

const bare = (line: string) => (line.endsWith('\r') ? line.slice(0, -1) : line);
const indentOf = (line: string) => line.length - line.trimStart().length;
const isBlank = (line: string) => line.trim() === '';

/**
 * The block after an optional byte-order mark: "---" and a line end, lines, up to the first line feed
 * followed by "---". Null when the text has none.
 */
export function findBlock(text: string): Block | null {
  const offset = text.charCodeAt(0) === 0xfeff ? 1 : 0;
  let start: number;
  if (text.startsWith('---\n', offset)) start = offset + 4;
  else if (text.startsWith('---\r\n', offset)) start = offset + 5;
  else return null;
  const close = text.indexOf('\n---', start - 1);
  if (close < 0) return null;
  const end = Math.max(close, start);
  const lines = end > start ? text.slice(start, end).split('\n') : [];
  return {
    text,
    lines,
    start,
    end,
    segments: segmentsOf(lines),
    eol: start - offset === 5 ? '\r\n' : '\n',
    afterFence: text.slice(close + 4),
  };
}

/** The body: the text after the closing fence, one line end skipped, trimmed, with line feeds only. */
export function bodyOf(block: Block): string {
  return block.afterFence
    .replace(/^\r?\n/, '')
    .trim()
    .replace(/\r\n/g, '\n');
}

// The key of a key line at the block's own indent: text before its first ":", which is not its first character.
function keyOf(line: string): string | null {
  const trimmed = line.trim();
  if (trimmed === '' || trimmed.startsWith('#') || trimmed === '-' || trimmed.startsWith('- ')) return null;
  const colon = trimmed.indexOf(':');
  return colon < 1 ? null : trimmed.slice(0, colon).trim();
}

const isSeqLine = (line: string) => {
  const trimmed = line.trim();
  return trimmed === '-' || trimmed.startsWith('- ');
};

/** The value text on a key line: after its first ":", trimmed, a trailing comment cut. */
export function inlineValue(line: string): string {
  const trimmed = line.trim();
  return cutComment(trimmed.slice(trimmed.indexOf(':') + 1).trim());
}

/**
 * Lines indented deeper than the keys belong to the key above them, and so do lines of a
 * sequence at the keys' own indent under a key with no value; blank and comment lines only
 * when such a line follows them.
 */
export function segmentsOf(withEnds: string[]): Segment[] {
  const lines = withEnds.map(bare);
  const firstContent = lines.find((line) => !isBlank(line) && !line.trim().startsWith('#'));
  const base = firstContent === undefined ? 0 : indentOf(firstContent);
  const segments: Segment[] = [];
  let open: (Segment & { seq: boolean }) | null = null;
  let pending: number[] = [];
  const flushFree = () => {
    for (const n of pending) segments.push({ key: null, first: n, last: n });
    pending = [];
  };
  lines.forEach((line, n) => {
    if (open) {
      if (isBlank(line) || (indentOf(line) <= base && line.trim().startsWith('#'))) {
        pending.push(n);
        return;
      }
      if (indentOf(line) > base || (open.seq && indentOf(line) === base && isSeqLine(line))) {
        open.last = n;
        pending = [];
        return;
      }
    }
    if (open) {
      segments.push({ key: open.key, first: open.first, last: open.last });
      open = null;
    }
    flushFree();
    const key = indentOf(line) === base ? keyOf(line) : null;
    if (key === null) segments.push({ key: null, first: n, last: n });
    else open = { key, first: n, last: n, seq: inlineValue(line) === '' };
  });
  if (open) {
    const last: Segment & { seq: boolean } = open;
    segments.push({ key: last.key, first: last.first, last: last.last });
  }
  flushFree();
  return segments;
}

const isQuotedPair = (text: string) =>
  text.length >= 2 && (text[0] === '"' || text[0] === "'") && text[text.length - 1] === text[0];

// A "#" after a blank starts a comment; a whole quoted pair or inline list is a value of its own.
function cutComment(value: string): string {
  if (isQuotedPair(value) || (value.startsWith('[') && value.endsWith(']'))) return value;
  if (value.startsWith('#')) return '';
  if (value.startsWith('"') || value.startsWith("'")) {
    const quoted = /^("(?:[^"\\]|\\.)*"|'(?:[^']|'')*')\s+#/.exec(value);
    return quoted ? quoted[1] : value;
  }
  const comment = /\s#/.exec(value);
  return comment ? value.slice(0, comment.index).trimEnd() : value;
}

/** How a dialect reads what the line reader reads: a one-line value and the elements of a plain list. */
export interface Dialect<V> {
  line: (value: string) => V;
  element: (text: string) => string;
  /** A plain YAML scalar, as its source text. */
  plain: (source: string) => V;
  /** A quoted or block YAML scalar, as YAML reads it. */
  text: (value: string) => V;
  list: (elements: string[]) => V;
}

export type ReadValue<V> = { value: V } | null;

/**
 * The value of one key's segment. One line, or a key with only "- " lines under it, reads as the
 * line reader reads it; anything else is YAML. Null when YAML finds no text or list there.
 */
export function segmentValue<V>(lines: string[], segment: Segment, dialect: Dialect<V>): ReadValue<V> {
  const own = lines.slice(segment.first, segment.last + 1).map(bare);
  const keyLine = own[0];
  const inline = inlineValue(keyLine);
  const under = own.slice(1).filter((line) => !isBlank(line) && !line.trim().startsWith('#'));
  if (under.length === 0) return { value: dialect.line(inline) };
  if (inline === '' && under.every((line) => line.trim().startsWith('- '))) {
    return { value: dialect.list(under.map((line) => dialect.element(line.trim().slice(2).trim()))) };
  }
  const doc = parseDocument(own.join('\n'), { uniqueKeys: false });
  const pair = doc.errors.length === 0 && doc.contents && 'items' in doc.contents ? doc.contents.items[0] : null;
  if (!pair || typeof pair !== 'object' || !('value' in pair)) return { value: dialect.line(inline) };
  const node = pair.value;
  if (isScalar(node)) return { value: scalarValue(node, dialect) };
  if (isSeq(node)) {
    const elements: string[] = [];
    for (const element of node.items) {
      if (!isScalar(element)) return null;
      elements.push(element.type === 'PLAIN' ? String(element.source ?? element.value) : String(element.value ?? ''));
    }
    return { value: dialect.list(elements) };
  }
  return null;
}

// A quoted or block scalar is text as YAML reads it.
function scalarValue<V>(node: Scalar, dialect: Dialect<V>): V {
  if (node.type === 'PLAIN') return dialect.plain(String(node.source ?? node.value ?? ''));
  return dialect.text(String(node.value ?? ''));
}

/** One key to write: its new lines without line ends, or null to remove it. */
export interface KeyWrite {
  key: string;
  lines: string[] | null;
}

/**
 * The text with each written key's lines replaced at its first place (later repeats removed);
 * a key the block lacks goes after the nearest key before it in `order` that is there, else
 * before the nearest one after it, else at the end. Every other byte stays.
 */
export function rewriteKeys(block: Block, writes: KeyWrite[], order: string[]): string {
  const { text, eol } = block;
  const withEnd = (lines: string[]) => (eol === '\r\n' ? lines.map((line) => `${line}\r`) : lines);
  const parts = block.segments.map((seg) => ({
    key: seg.key,
    lines: block.lines.slice(seg.first, seg.last + 1),
  }));
  const written = new Map(writes.map((w) => [w.key, w.lines]));
  const placed = new Set<string>();
  for (const part of parts) {
    if (part.key === null || !written.has(part.key)) continue;
    const lines = written.get(part.key);
    part.lines = placed.has(part.key) || !lines ? [] : withEnd(lines);
    placed.add(part.key);
  }
  const firstOf = (key: string) => parts.findIndex((part) => part.key === key);
  const ranked = [...writes].sort((a, b) => order.indexOf(a.key) - order.indexOf(b.key));
  for (const { key, lines } of ranked) {
    if (placed.has(key) || !lines) continue;
    const rank = order.indexOf(key);
    const before = rank < 0 ? [] : order.slice(0, rank).reverse();
    const after = rank < 0 ? [] : order.slice(rank + 1);
    const anchor = before.map(firstOf).find((n) => n >= 0);
    const next = after.map(firstOf).find((n) => n >= 0);
    const at = anchor !== undefined ? anchor + 1 : next !== undefined ? next : parts.length;
    parts.splice(at, 0, { key, lines: withEnd(lines) });
    placed.add(key);
  }
  const front = parts.flatMap((part) => part.lines).join('\n');
  // an empty block's closing fence takes the opening fence's line feed
  if (block.lines.length === 0)
    return front === '' ? text : `${text.slice(0, block.start)}${front}\n${text.slice(block.start)}`;
  return text.slice(0, block.start) + front + text.slice(block.end);
}

/** The text with the body after the closing fence replaced: one empty line, then the body. */
export function rewriteBody(block: Block, body: string): string {
  const { text, eol } = block;
  const fenceEnd = text.length - block.afterFence.length;
  const lines = eol === '\r\n' ? body.replace(/\r?\n/g, '\r\n') : body;
  return text.slice(0, fenceEnd) + eol + eol + lines;
}
