// Code fences as the markdown parser reads them, for the scanners that cut markdown into blocks.

export interface Fence {
  char: string;
  length: number;
}

/** A line with its tabs turned into spaces to the next multiple of four columns (how the parser counts indents). */
export function expandTabs(line: string): string {
  if (!line.includes('\t')) return line;
  let out = '';
  for (const ch of line) out += ch === '\t' ? ' '.repeat(4 - (out.length % 4)) : ch;
  return out;
}

const OPEN = /^ {0,3}(`{3,}|~{3,})(.*)$/;
const CLOSE = /^ {0,3}(`{3,}|~{3,})[ \t]*$/;

/**
 * The fence that `line` (tabs expanded, relative to its container) opens, or null. A backtick
 * fence's info text holds no backtick: "```npm ci``` installs" is a paragraph with code in it.
 */
export function fenceOpening(line: string): Fence | null {
  const m = OPEN.exec(line);
  if (!m || (m[1][0] === '`' && m[2].includes('`'))) return null;
  return { char: m[1][0], length: m[1].length };
}

/** Whether `line` closes `fence`: the same character, at least as many, nothing but blanks after. */
export function fenceCloses(line: string, fence: Fence): boolean {
  const m = CLOSE.exec(line);
  return !!m && m[1][0] === fence.char && m[1].length >= fence.length;
}
