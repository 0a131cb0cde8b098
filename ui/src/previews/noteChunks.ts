// A long note cut into pieces that render alone as they would in the whole, so it can go on screen a piece at a time.
import { expandTabs, fenceCloses, fenceOpening, type Fence } from '../lib/markdownFences';

export interface NoteChunk {
  /** the piece as written */
  text: string;
  /** what the parser is given: the definitions the piece needs, then the piece */
  source: string;
  /** the source has a paragraph before the piece, which ends the footnote definitions and may cite earlier footnotes: dropped once parsed */
  numbering: boolean;
  /** the note's footnote list belongs at the end of this piece (the last); the others drop theirs */
  footnotes: boolean;
  /** of each footnote the piece cites, in the order the piece numbers them: its number in the whole note */
  numbers: number[];
  /** and how often it is cited before the piece */
  priors: number[];
}

type Container =
  | { kind: 'quote' }
  | { kind: 'item'; marker: string; size: number; initialBlank: boolean; furtherBlank: boolean }
  | { kind: 'note'; at?: { start: number; end: number } };

type Leaf =
  | { kind: 'none' | 'paragraph' | 'code' }
  | { kind: 'fence'; fence: Fence }
  // close: the text that ends the block, or null for one that ends at a blank line
  | { kind: 'html'; close: string | RegExp | null };

const NONE: Leaf = { kind: 'none' };
const PARAGRAPH: Leaf = { kind: 'paragraph' };
const CODE: Leaf = { kind: 'code' };

const BLOCK_NAMES =
  'address|article|aside|base|basefont|blockquote|body|caption|center|col|colgroup|dd|details|dialog|dir|div|dl|dt|' +
  'fieldset|figcaption|figure|footer|form|frame|frameset|h1|h2|h3|h4|h5|h6|head|header|hr|html|iframe|legend|li|link|' +
  'main|menu|menuitem|nav|noframes|ol|optgroup|option|p|param|search|section|summary|table|tbody|td|tfoot|th|thead|' +
  'title|tr|track|ul';
const RAW_TAG = /^<(?:script|pre|style|textarea)(?=[ \t>]|$)/i;
const RAW_END = /<\/(?:script|pre|style|textarea)>/i;
const BLOCK_TAG = new RegExp(`^</?(?:${BLOCK_NAMES})(?=[ \\t>]|/>|$)`, 'i');
const COMPLETE_TAG =
  /^(?:<[A-Za-z][A-Za-z0-9-]*(?:[ \t]+[A-Za-z_:][\w.:-]*(?:[ \t]*=[ \t]*(?:[^ \t"'=<>`]+|'[^']*'|"[^"]*"))?)*[ \t]*\/?>|<\/[A-Za-z][A-Za-z0-9-]*[ \t]*>)[ \t]*$/;
const ATX = /^#{1,6}(?:[ \t]|$)/;
const SETEXT = /^(?:=+|-+)[ \t]*$/;
const BULLET = /^[-+*](?= |$)/;
const ORDERED = /^(\d{1,9})([.)])(?= |$)/;
const NOTE_DEF = /^\[\^((?:\\[[\]\\]|[^\s[\]])+)\]:[ \t]*/;
const TITLE = `("(?:[^"\\\\]|\\\\.)*"|'(?:[^'\\\\]|\\\\.)*'|\\((?:[^()\\\\]|\\\\.)*\\))`;
const DESTINATION = '(<[^<>]*>|[^\\s<]\\S*)';
const LINK_DEF = new RegExp(
  `^\\[((?:[^[\\]\\\\]|\\\\.){1,999})\\]:[ \\t]*(?:${DESTINATION}(?:[ \\t]+${TITLE})?)?[ \\t]*$`,
);
const DESTINATION_LINE = new RegExp(`^[ \\t]*${DESTINATION}(?:[ \\t]+${TITLE})?[ \\t]*$`);
const TITLE_LINE = new RegExp(`^[ \\t]*${TITLE}[ \\t]*$`);
const REFERENCE = /\[([^[\]\n]+)\]/g;
const LINE = /\r\n|\r|\n/g;

/** A label as the parser matches it: blanks collapsed, case folded. */
const labelKey = (label: string) =>
  label
    .replace(/[\t\n\r ]+/g, ' ')
    .replace(/^ | $/g, '')
    .toLowerCase()
    .toUpperCase();

// (counted up to `max`: a line in many containers is not scanned once per container)
const indentOf = (t: string, p: number, max = Infinity) => {
  let i = p;
  while (t.charCodeAt(i) === 32 && i - p < max) i++;
  return i - p;
};
const blankFrom = (t: string, p: number) => {
  let i = p;
  while (t.charCodeAt(i) === 32) i++;
  return i >= t.length;
};

/**
 * Whether the line `t` is a thematic break from `q` on. For one line `q` only grows, and the
 * scan for another character resumes where it stopped: linear however many containers open.
 */
function thematicBreaks(t: string): (q: number) => boolean {
  const reach: Record<string, number> = { '*': -1, '-': -1, _: -1 };
  return (q) => {
    const m = t[q];
    if (m !== '*' && m !== '-' && m !== '_') return false;
    let x = reach[m];
    if (x < q) {
      x = q;
      while (x < t.length && (t[x] === ' ' || t[x] === m)) x++;
      reach[m] = x;
    }
    if (x < t.length) return false;
    let n = 0;
    for (let i = q; i < t.length && n < 3; i++) if (t[i] === m) n++;
    return n >= 3;
  };
}

function htmlOpening(rest: string, interrupt: boolean): { close: string | RegExp | null; from: number } | null {
  if (RAW_TAG.test(rest)) return { close: RAW_END, from: 1 };
  if (rest.startsWith('<!--')) return { close: '-->', from: 2 };
  if (rest.startsWith('<?')) return { close: '?>', from: 1 };
  if (rest.startsWith('<![CDATA[')) return { close: ']]>', from: 9 };
  if (/^<![A-Za-z]/.test(rest)) return { close: '>', from: 2 };
  if (BLOCK_TAG.test(rest)) return { close: null, from: 0 };
  // a lone complete tag cannot interrupt a paragraph
  if (!interrupt && COMPLETE_TAG.test(rest)) return { close: null, from: 0 };
  return null;
}

const htmlCloses = (close: string | RegExp, text: string, from: number) =>
  typeof close === 'string' ? text.includes(close, from) : close.test(text.slice(from));

/** A list item starting at `q` (its container's text starting at `p`), or null. */
function listItem(t: string, p: number, q: number, interrupt: boolean, thematic: (q: number) => boolean) {
  const c = t.charCodeAt(q);
  if (c !== 42 && c !== 43 && c !== 45 && !(c >= 48 && c <= 57)) return null;
  const rest = t.slice(q);
  let marker: string;
  let width: number;
  const ordered = ORDERED.exec(rest);
  if (BULLET.test(rest)) {
    if (thematic(q)) return null;
    marker = rest[0];
    width = 1;
  } else if (ordered) {
    // only a list that starts at 1 may interrupt a paragraph
    if (interrupt && ordered[1] !== '1') return null;
    marker = `o${ordered[2]}`;
    width = ordered[0].length;
  } else {
    return null;
  }
  const spaces = indentOf(rest, width, 5);
  const empty = blankFrom(rest, width);
  if (interrupt && empty) return null;
  // five spaces or more after the marker: one belongs to it, the rest make indented code
  const used = empty || spaces >= 5 ? 1 : spaces;
  return { marker, size: q - p + width + used, content: empty ? t.length : q + width + used, empty };
}

/**
 * The footnote calls in a paragraph's text, in order: not inside code spans, not escaped.
 * (Backtick runs pair with the next run of the same length, found in one pass from the end.)
 */
function footnoteCalls(text: string, out: string[]) {
  if (!text.includes('[^')) return;
  const runs: [number, number][] = [];
  for (const m of text.matchAll(/`+/g)) runs.push([m.index, m[0].length]);
  const next: number[] = new Array(runs.length);
  const last = new Map<number, number>();
  for (let k = runs.length - 1; k >= 0; k--) {
    next[k] = last.get(runs[k][1]) ?? -1;
    last.set(runs[k][1], k);
  }
  const spans: [number, number][] = [];
  for (let k = 0; k < runs.length; k++) {
    if (next[k] < 0) continue;
    spans.push([runs[k][0], runs[next[k]][0] + runs[next[k]][1]]);
    k = next[k];
  }
  let span = 0;
  for (let i = 0; i < text.length; i++) {
    while (span < spans.length && spans[span][1] <= i) span++;
    if (span < spans.length && spans[span][0] <= i) {
      i = spans[span][1] - 1;
      continue;
    }
    const ch = text[i];
    if (ch === '\\') {
      i++;
      continue;
    }
    if (ch !== '[' || text[i + 1] !== '^') continue;
    let j = i + 2;
    let label = '';
    for (; j < text.length && label.length <= 999; j++) {
      const c = text[j];
      if (c === ']' || c === '[' || /\s/.test(c)) break;
      if (c === '\\' && '[]\\'.includes(text[j + 1] ?? '')) label += text[j++];
      label += text[j];
    }
    if (text[j] === ']' && label !== '' && label.length <= 999) {
      out.push(label);
      i = j;
    }
  }
}

/**
 * Cuts `body` into pieces of at least `size` characters, each cut at the start of a line that
 * follows a blank line and where nothing before it is still open: no code fence, no HTML block,
 * no list, block quote or footnote the line would continue. The scan reads the block structure
 * line by line as the markdown parser does (containers, then what they hold), in linear time.
 *
 * Link and footnote definitions apply to the whole note, so each piece is given the ones it
 * uses. Footnotes are numbered over the whole note (a piece is told the numbers, and how often each
 * was cited before it), and their list is drawn once, at the end of the last piece, whose
 * parse is given every definition and a first paragraph (then dropped) that cites the earlier
 * ones as often as they were.
 */
export function noteChunks(body: string, size: number): NoteChunk[] {
  const starts: number[] = [];
  const ends: number[] = [];
  let from = 0;
  if (body.includes('\r')) {
    LINE.lastIndex = 0;
    for (let m = LINE.exec(body); m; m = LINE.exec(body)) {
      starts.push(from);
      ends.push(m.index);
      from = m.index + m[0].length;
    }
  } else {
    for (let nl = body.indexOf('\n'); nl >= 0; nl = body.indexOf('\n', from)) {
      starts.push(from);
      ends.push(nl);
      from = nl + 1;
    }
  }
  if (from < body.length || starts.length === 0) {
    starts.push(from);
    ends.push(body.length);
  }

  const cuts = [0];
  // per piece: the footnote labels it cites, in order
  const calls: string[][] = [[]];
  const links = new Map<string, string>();
  const notes = new Map<string, { label: string; text?: string; at?: { start: number; end: number } }>();
  // (a note without footnote calls needs no look at its paragraphs' text)
  const cites = body.includes('[^');
  const stack: Container[] = [];
  let leaf: Leaf = NONE;
  let paragraph: string[] = [];
  let paragraphInNote = false;
  // whether the open paragraph has held only link definitions so far
  let definitions = false;
  let prevBlank = false;
  let skip = false;

  const setLeaf = (next: Leaf) => {
    if (leaf.kind === 'paragraph' && cites && paragraph.length) {
      if (!paragraphInNote) footnoteCalls(paragraph.join('\n'), calls[calls.length - 1]);
      paragraph = [];
    }
    leaf = next;
  };
  const inNote = () => stack.some((c) => c.kind === 'note');

  for (let li = 0; li < starts.length; li++) {
    if (skip) {
      skip = false;
      prevBlank = false;
      continue;
    }
    const t = expandTabs(body.slice(starts[li], ends[li]));
    const blank = blankFrom(t, 0);
    const thematic = thematicBreaks(t);
    const depth = stack.length;
    const leafBefore = leaf;
    // (the parser ends a list whose item began empty, then met a blank line, in a way of its own)
    const emptyItem = stack[0]?.kind === 'item' && stack[0].furtherBlank;

    // the containers this line continues
    let p = 0;
    let matched = 0;
    let sibling = false;
    for (; matched < stack.length; matched++) {
      const c = stack[matched];
      const ind = indentOf(t, p, c.kind === 'item' ? Math.max(c.size, 4) : 4);
      if (c.kind === 'quote') {
        if (ind > 3 || t[p + ind] !== '>') break;
        p += ind + 1;
        if (t[p] === ' ') p++;
        continue;
      }
      if (blank) {
        if (c.kind === 'item') c.furtherBlank ||= c.initialBlank;
        continue;
      }
      if (c.kind === 'note') {
        if (ind < 4) break;
        p += 4;
        continue;
      }
      const further = c.furtherBlank;
      c.furtherBlank = c.initialBlank = false;
      if (!further && ind >= c.size) {
        p += c.size;
        continue;
      }
      // the next item of the same list
      const item = ind <= 3 ? listItem(t, p, p + ind, false, thematic) : null;
      if (item && item.marker === c.marker) {
        stack.length = matched + 1;
        setLeaf(NONE);
        c.size = item.size;
        c.initialBlank = item.empty;
        p = item.content;
        matched++;
        sibling = true;
      }
      break;
    }

    if (
      prevBlank &&
      !blank &&
      starts[li] - cuts[cuts.length - 1] >= size &&
      (depth === 0
        ? // (indented code is still open after a blank line, and what may follow it differs)
          leafBefore.kind === 'none'
        : // (a fence or HTML block the closing containers hold would keep a varying number of
          // the blank lines before the cut)
          matched === 0 && !emptyItem && leafBefore.kind !== 'fence' && leafBefore.kind !== 'html')
    ) {
      cuts.push(starts[li]);
      calls.push([]);
    }
    prevBlank = blank;

    const all = matched === stack.length && !sibling;
    if (all && leaf.kind === 'fence') {
      if (fenceCloses(t.slice(p), leaf.fence)) setLeaf(NONE);
      continue;
    }
    if (all && leaf.kind === 'html') {
      if (leaf.close === null ? blank : htmlCloses(leaf.close, t, p)) setLeaf(NONE);
      continue;
    }
    // A paragraph, or indented code that a blank line has not closed, can be interrupted only
    // by some blocks. New containers are judged so only when every container was continued.
    let interruptContainer = all && (leaf.kind === 'paragraph' || leaf.kind === 'code');
    if (all && leaf.kind === 'code') {
      if (blank || indentOf(t, p, 4) >= 4) continue;
      setLeaf(NONE);
    }

    // new blocks: containers first, then at most one leaf
    let interrupt = leaf.kind === 'paragraph';
    let opened = false;
    const close = () => {
      if (opened) return;
      opened = true;
      if (matched < stack.length) {
        stack.length = matched;
        setLeaf(NONE);
      }
    };
    let text = false;
    for (;;) {
      if (blankFrom(t, p)) break;
      const ind = indentOf(t, p, 4);
      const q = p + ind;
      if (ind >= 4) {
        if (interrupt) text = true;
        else {
          close();
          setLeaf(CODE);
        }
        break;
      }
      const rest = t.slice(q);
      if (rest[0] === '>') {
        close();
        setLeaf(NONE);
        stack.push({ kind: 'quote' });
        matched = stack.length;
        p = q + 1;
        if (t[p] === ' ') p++;
        interrupt = interruptContainer = false;
        continue;
      }
      const item = listItem(t, p, q, interruptContainer, thematic);
      if (item) {
        close();
        setLeaf(NONE);
        stack.push({
          kind: 'item',
          marker: item.marker,
          size: item.size,
          initialBlank: item.empty,
          furtherBlank: false,
        });
        matched = stack.length;
        p = item.content;
        interrupt = interruptContainer = false;
        continue;
      }
      const note = rest[0] === '[' ? NOTE_DEF.exec(rest) : null;
      if (note && note[1].length <= 999) {
        close();
        setLeaf(NONE);
        const key = labelKey(note[1]);
        const entry: { kind: 'note'; at?: { start: number; end: number } } = { kind: 'note' };
        if (!notes.has(key)) {
          if (stack.length === 0) {
            entry.at = { start: starts[li], end: ends[li] };
            notes.set(key, { label: note[1], at: entry.at });
          } else {
            notes.set(key, { label: note[1], text: rest });
          }
        }
        stack.push(entry);
        matched = stack.length;
        p = q + note[0].length;
        interrupt = interruptContainer = false;
        continue;
      }
      const fence = fenceOpening(rest);
      if (fence) {
        close();
        setLeaf({ kind: 'fence', fence });
        break;
      }
      const html = rest[0] === '<' ? htmlOpening(rest, interrupt) : null;
      if (html) {
        close();
        setLeaf({ kind: 'html', close: html.close });
        if (html.close !== null && htmlCloses(html.close, rest, html.from)) setLeaf(NONE);
        break;
      }
      if (interrupt && !opened && matched === stack.length && SETEXT.test(rest)) {
        setLeaf(NONE);
        break;
      }
      if (ATX.test(rest) || thematic(q)) {
        close();
        setLeaf(NONE);
        if (cites && !inNote()) footnoteCalls(rest, calls[calls.length - 1]);
        break;
      }
      text = true;
      break;
    }

    if (blank) {
      close();
      if (leaf.kind === 'paragraph') setLeaf(NONE);
    } else if (text) {
      const q = p + indentOf(t, p);
      const continued = leaf.kind === 'paragraph' && !opened;
      if (!continued) {
        close();
        setLeaf(PARAGRAPH);
        paragraphInNote = cites && inNote();
        definitions = true;
      }
      // Link definitions open a paragraph's text, and may be all of it.
      // (a continuation line is lazy when its containers were not all continued)
      const def = definitions && t[q] === '[' ? LINK_DEF.exec(t.slice(q)) : null;
      let source = def?.[0];
      if (def && def[1].trim() !== '' && stack.length === 0 && li + 1 < starts.length && !def[3]) {
        // the destination or the title on the next line
        const next = expandTabs(body.slice(starts[li + 1], ends[li + 1]));
        if ((def[2] ? TITLE_LINE : DESTINATION_LINE).test(next)) {
          source = `${def[0]}\n${next}`;
          skip = true;
        }
      }
      if (def && def[1].trim() !== '' && (def[2] || skip)) {
        const key = labelKey(def[1]);
        if (!links.has(key)) links.set(key, source!);
      } else {
        skip = false;
        definitions = false;
        if (cites) paragraph.push(t.slice(q));
      }
    }
    const top = stack[0];
    if (!blank && top?.kind === 'note' && top.at) top.at.end = ends[li];
  }
  setLeaf(NONE);

  return assemble(body, cuts, calls, links, notes);
}

/** `text` up to the end of its last line that is not blank. */
function withoutBlankEnd(text: string): string {
  let end = text.length;
  while (end > 0 && ' \t\r\n'.includes(text[end - 1])) end--;
  while (text[end] === ' ' || text[end] === '\t') end++;
  if (text[end] === '\r') end++;
  if (text[end] === '\n') end++;
  return text.slice(0, end);
}

function assemble(
  body: string,
  cuts: number[],
  calls: string[][],
  links: Map<string, string>,
  notes: Map<string, { label: string; text?: string; at?: { start: number; end: number } }>,
): NoteChunk[] {
  const noteText = (key: string) => {
    const n = notes.get(key)!;
    return n.text ?? body.slice(n.at!.start, n.at!.end);
  };
  const linksUsed = (texts: string[]) => {
    if (links.size === 0) return [];
    const used = new Set<string>();
    for (const text of texts) {
      for (const m of text.matchAll(REFERENCE)) {
        const key = labelKey(m[1]);
        if (links.has(key)) used.add(key);
      }
    }
    return [...used].map((key) => links.get(key)!);
  };

  // the whole note's footnote numbers, and how often each was cited before each piece
  const number = new Map<string, number>();
  const label = new Map<string, string>();
  const count = new Map<string, number>();
  const cited = calls.map((labels) => {
    const before = new Map<string, number>();
    for (const raw of labels) {
      const key = labelKey(raw);
      if (!notes.has(key)) continue;
      if (!before.has(key)) before.set(key, count.get(key) ?? 0);
      if (!number.has(key)) {
        number.set(key, number.size + 1);
        label.set(key, raw);
      }
      count.set(key, (count.get(key) ?? 0) + 1);
    }
    return before;
  });

  return cuts.map((start, i) => {
    const last = i === cuts.length - 1;
    const text = body.slice(start, last ? body.length : cuts[i + 1]);
    // A piece ends with blank lines, which a block still open at its end would take in
    // (a fence in a list item, say): in the whole note they come before the next block.
    const own = last ? text : withoutBlankEnd(text);
    const plain = { text, numbering: false, footnotes: false, numbers: [] as number[], priors: [] as number[] };
    let noteDefs: string[] = [];
    let numbering = '';
    let numbers: number[] = [];
    let priors: number[] = [];
    if (last && number.size > 0) {
      // Every definition, and every earlier citation as often as it came: the parser then
      // numbers this piece and draws the list at the end as it does in the whole note.
      noteDefs = [...notes.keys()].map(noteText);
      const earlier = [...number.keys()].flatMap((key) =>
        Array<string>(cited[i].get(key) ?? count.get(key)!).fill(`[^${label.get(key)}]`),
      );
      numbering = earlier.join(' ') || '.';
    } else if (cited[i].size > 0) {
      // stand-ins that make the citations resolve; the numbers are put right once parsed
      const keys = [...cited[i].keys()];
      noteDefs = keys.map((key) => `[^${label.get(key)}]: .`);
      numbering = '.';
      numbers = keys.map((key) => number.get(key)!);
      priors = keys.map((key) => cited[i].get(key)!);
    }
    const defs = [...noteDefs, ...linksUsed([text, ...(last ? noteDefs : [])])];
    if (defs.length === 0) return { ...plain, source: own };
    // (the numbering paragraph also ends the footnote definitions before the piece)
    return {
      text,
      source: [...defs, ...(numbering ? [numbering] : []), own].join('\n\n'),
      numbering: numbering !== '',
      footnotes: last && number.size > 0,
      numbers,
      priors,
    };
  });
}
