// Splits a markdown text into its lenient front matter (name: value lines between "---" lines) and the body.

export type FrontmatterValue = string[] | boolean | number | string;

export interface ParsedFrontmatter {
  frontmatter: Map<string, unknown> | null;
  body: string;
}

const BLOCK = /^---\n([\s\S]*?)\n---\n?/;
// Decimal with sign, fraction and exponent, or a 0x/0o/0b integer; "Infinity" and "" are not numbers.
const NUMBER = /^(?:[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?|0[xX][0-9a-fA-F]+|0[oO][0-7]+|0[bB][01]+)$/;

export function parseValue(raw: string): FrontmatterValue {
  if (raw.startsWith('[') && raw.endsWith(']')) {
    return raw
      .slice(1, -1)
      .split(',')
      .map((item) => item.trim());
  }
  if (raw === 'true') return true;
  if (raw === 'false') return false;
  if (NUMBER.test(raw)) return Number(raw);
  const q = raw[0];
  if (raw.length >= 2 && (q === '"' || q === "'") && raw.endsWith(q)) return raw.slice(1, -1);
  return raw;
}

export function parseFrontmatter(content: string): ParsedFrontmatter {
  const match = BLOCK.exec(content);
  if (!match) return { frontmatter: null, body: content };
  const frontmatter = new Map<string, unknown>();
  for (const line of match[1].split('\n')) {
    const colon = line.indexOf(':');
    if (colon < 0) continue;
    const name = line.slice(0, colon).trim();
    if (!name) continue;
    // Map.set keeps the first position of a repeated name and takes the later value.
    frontmatter.set(name, parseValue(line.slice(colon + 1).trim()));
  }
  return { frontmatter, body: content.slice(match[0].length) };
}
