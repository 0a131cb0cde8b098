// A long note cut into pieces that render alone as they would in the whole, so it can go on screen a piece at a time.

export interface NoteChunk {
  /** the piece as written */
  text: string;
  /** what the parser is given: the piece and the definitions its references need */
  source: string;
}

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const LIST_ITEM = /^([-*+]|\d{1,9}[.)])([ \t]|$)/;
// HTML blocks that run on over blank lines, to their closing text
const HTML_BLOCKS: [RegExp, RegExp][] = [
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<(pre|script|style|textarea)([\s>]|$)/i, /<\/(pre|script|style|textarea)>/i],
];
const DEFINITION = /^ {0,3}\[([^\]\n]+)\]:/;
const REFERENCE = /\[([^\]\n]+)\]/g;

const label = (text: string) => text.trim().replace(/\s+/g, ' ').toLowerCase();

/**
 * Cuts `body` before lines that begin a new top-level block for certain: after a blank line,
 * outside code fences and the HTML blocks above, at the margin, and not a list item (a list
 * with blank lines between its items stays one list). Pieces are at least `size` characters.
 * Link and footnote definitions apply to the whole note, so each piece is given the ones it uses.
 */
export function noteChunks(body: string, size: number): NoteChunk[] {
  const pieces: string[] = [];
  const definitions = new Map<string, string>();
  let start = 0;
  let pos = 0;
  let fence: string | null = null;
  let html: RegExp | null = null;
  let blank = false;
  while (pos < body.length) {
    const nl = body.indexOf('\n', pos);
    const end = nl < 0 ? body.length : nl;
    const line = body.slice(pos, end);
    if (fence) {
      const marker = FENCE.exec(line)?.[1];
      if (marker && marker[0] === fence[0] && marker.length >= fence.length && line.trim() === marker) fence = null;
    } else if (html) {
      if (html.test(line)) html = null;
    } else if (line.trim() === '') {
      blank = true;
    } else {
      const at = /^[^ \t]/.test(line);
      if (blank && at && !LIST_ITEM.test(line) && pos - start >= size) {
        pieces.push(body.slice(start, pos));
        start = pos;
      }
      blank = false;
      const marker = FENCE.exec(line)?.[1];
      if (marker) fence = marker;
      for (const [open, close] of HTML_BLOCKS) {
        if (open.test(line) && !close.test(line.replace(open, ''))) html = close;
      }
      const def = DEFINITION.exec(line);
      if (def) {
        // a definition's own lines: itself and the indented ones after it
        let stop = end;
        while (stop < body.length) {
          const next = body.indexOf('\n', stop + 1);
          const following = body.slice(stop + 1, next < 0 ? body.length : next);
          if (!/^[ \t]+\S/.test(following)) break;
          stop = next < 0 ? body.length : next;
        }
        const key = label(def[1]);
        if (!definitions.has(key)) definitions.set(key, body.slice(pos, stop));
      }
    }
    pos = end + 1;
  }
  if (start < body.length) pieces.push(body.slice(start));

  return pieces.map((text) => {
    if (definitions.size === 0) return { text, source: text };
    const used: string[] = [];
    const seen = new Set<string>();
    for (const m of text.matchAll(REFERENCE)) {
      const key = label(m[1]);
      const def = definitions.get(key);
      if (def !== undefined && !seen.has(key) && !text.includes(def)) {
        seen.add(key);
        used.push(def);
      }
    }
    return { text, source: used.length ? `${text}\n\n${used.join('\n\n')}\n` : text };
  });
}
