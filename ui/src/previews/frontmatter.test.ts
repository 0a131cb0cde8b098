import { describe, expect, it } from 'vitest';
import { parseFrontmatter, parseValue } from './frontmatter';

describe('parseFrontmatter', () => {
  it('reads the block in order and starts the body after the closing line', () => {
    const r = parseFrontmatter("---\ntags: [a, b]\ndraft: false\ncount: 007\ntitle: 'Hi'\n---\n# Body\n");
    expect([...r.frontmatter!.entries()]).toEqual([
      ['tags', ['a', 'b']],
      ['draft', false],
      ['count', 7],
      ['title', 'Hi'],
    ]);
    expect(r.body).toBe('# Body\n');
  });

  it.each([
    ['carriage-return line ends', '---\r\ntitle: x\r\n---\r\nbody'],
    ['two "---" lines with nothing between', '---\n---\nbody'],
    ['a block not at the very start', '\n---\ntitle: x\n---\n'],
    ['no closing line', '---\ntitle: x\n'],
  ])('%s: no front matter, the whole text is the body', (_, text) => {
    expect(parseFrontmatter(text)).toEqual({ frontmatter: null, body: text });
  });

  it('an empty line between the markers gives an empty map', () => {
    const r = parseFrontmatter('---\n\n---\nbody');
    expect(r.frontmatter).toEqual(new Map());
    expect(r.body).toBe('body');
  });

  it('keeps the first position of a repeated name with the later value; skips lines without a name or colon', () => {
    const r = parseFrontmatter('---\na: 1\nno colon here\n: orphan\nb: 2\na: 3\n---');
    expect([...r.frontmatter!.entries()]).toEqual([
      ['a', 3],
      ['b', 2],
    ]);
    expect(r.body).toBe('');
  });

  it('takes at most one line feed after the closing line', () => {
    expect(parseFrontmatter('---\na: 1\n---\n\nbody').body).toBe('\nbody');
  });
});

describe('parseValue', () => {
  it.each<[string, unknown]>([
    ['12:30', '12:30'],
    ['[]', ['']],
    ['["x", y ]', ['"x"', 'y']],
    ['true', true],
    ['True', 'True'],
    ['0x10', 16],
    ['0o17', 15],
    ['0b101', 5],
    ['-1.5e3', -1500],
    ['1.10', 1.1],
    ['.5', 0.5],
    ['+3', 3],
    ['Infinity', 'Infinity'],
    ['-Infinity', '-Infinity'],
    ['NaN', 'NaN'],
    ['1_000', '1_000'],
    ['2024-01-01', '2024-01-01'],
    ['', ''],
    ['"quoted"', 'quoted'],
    ["'single'", 'single'],
    ['"mixed\'', '"mixed\''],
    ['"', '"'],
    ['"a \\"b\\""', 'a \\"b\\"'],
  ])('%j reads as %j', (raw, expected) => {
    expect(parseValue(raw)).toEqual(expected);
  });
});
