import { parseDocument } from 'yaml';
import { describe, expect, it } from 'vitest';
import {
  parseProjectFile,
  parseSimpleYaml,
  serializeProjectFile,
  setFrontMatterValues,
  toSimpleYaml,
  type YamlData,
  type YamlValue,
} from './projectYaml';

describe('reading values', () => {
  it.each<[string, YamlValue]>([
    ['42', 42],
    ['4.2', 4.2],
    ['-4', '-4'],
    ['1e3', '1e3'],
    ['0x10', '0x10'],
    ['null', null],
    ['true', true],
    ['false', false],
    ['[]', []],
    ['[a, b ,c]', ['a', 'b', 'c']],
    ['["a", \'b\']', ['a', 'b']],
    ['"42"', '42'],
    ['"null"', 'null'],
    ["'true'", 'true'],
    ['"a: "b""', 'a: "b"'],
    ['"x', '"x'],
    ['x"', 'x"'],
    ['"x\'', '"x\''],
    ['plain text', 'plain text'],
  ])('%s', (raw, value) => {
    expect(parseSimpleYaml(`k: ${raw}`).k).toEqual(value);
  });

  it('reads block lists, skips comments and blank lines, and ignores stray lines, which end a key', () => {
    const data = parseSimpleYaml(
      [
        '# a comment',
        'tags:',
        '  - one',
        '  - "two "',
        '',
        '- after',
        'empty:',
        'stray line',
        '- orphan?',
        'title: T',
        'last:',
        '  - z',
      ].join('\n'),
    );
    expect({ ...data }).toEqual({ tags: ['one', 'two ', 'after'], empty: [], title: 'T', last: ['z'] });
  });

  it('takes the key before the first colon and needs a colon after the first character', () => {
    expect({ ...parseSimpleYaml('url: http://x:8/a\n: nothing\nspaced key : v\n  indented: no key') }).toEqual({
      url: 'http://x:8/a',
      'spaced key': 'v',
    });
  });
});

describe('writing values', () => {
  it.each<[string, YamlValue, string]>([
    ['three short elements inline', ['a', 'b', 'c'], 'k: [a, b, c]\n'],
    ['a fourth element as a block', ['a', 'b', 'c', 'd'], 'k:\n  - a\n  - b\n  - c\n  - d\n'],
    ['an element of 20 characters as a block', ['x'.repeat(20)], `k:\n  - ${'x'.repeat(20)}\n`],
    ['an element of 19 characters inline', ['x'.repeat(19)], `k: [${'x'.repeat(19)}]\n`],
    ['an empty list', [], 'k: []\n'],
    ['an element with a comma as a block', ['a, b'], 'k:\n  - a, b\n'],
    ['an empty element quoted in a block', [''], 'k:\n  - ""\n'],
    ['a quoted element quoted again', ['"q"'], 'k:\n  - ""q""\n'],
    ['numbers', [1, 2], 'k: [1, 2]\n'],
    ['a colon in double quotes', 'a: b', 'k: "a: b"\n'],
    ['a hash in double quotes', 'a #b', 'k: "a #b"\n'],
    ['text that would read as a number', '42', 'k: "42"\n'],
    ['text that would read as null', 'null', 'k: "null"\n'],
    ['text that would read as a list', '[x]', 'k: "[x]"\n'],
    ['empty text', '', 'k: ""\n'],
    ['null', null, 'k: null\n'],
    ['a number', 7, 'k: 7\n'],
    ['a boolean', false, 'k: false\n'],
  ])('%s', (_name, value, line) => {
    expect(toSimpleYaml({ k: value })).toBe(line);
  });

  it('skips absent values and keeps the key order', () => {
    expect(toSimpleYaml({ id: 'a', gone: undefined, title: 'T' })).toBe('id: a\ntitle: T\n');
  });

  it.each<[string, YamlValue]>([
    ['commas', ['a, b', 'c']],
    ['quotes', ['"q"', "'s'", 'x"']],
    ['blanks', [' a', 'b ', '']],
    ['"42" as text', '42'],
    ['"null" as text', 'null'],
    ['"true" as text', 'true'],
    ['a quoted title', '"Quoted"'],
    ['inner quotes', 'say "hi": now'],
    ['surrounding blanks', '  padded  '],
    ['empty lists', []],
    ['null', null],
    ['digits', 42],
    ['a long list', ['one', 'two', 'three', 'four']],
  ])('round trip keeps %s', (_name, value) => {
    const text = serializeProjectFile({ k: value }, 'Body');
    expect(parseProjectFile(text)).toEqual({ data: { k: value }, content: 'Body' });
  });
});

describe('whole files', () => {
  it('writes the block, one blank line and the body with nothing after it', () => {
    expect(serializeProjectFile({ id: 'e1', tags: ['x'] }, 'Text\n\nMore')).toBe(
      '---\nid: e1\ntags: [x]\n---\n\nText\n\nMore',
    );
  });

  it.each([
    ['no front matter keeps the text untrimmed', '  # Title\n', {}, '  # Title\n'],
    ['an unclosed block is body', '---\nid: x\n', {}, '---\nid: x\n'],
    ['an empty block', '---\n---\n\n body \n', {}, 'body'],
    ['a body right after the block', '---\nid: x\n---\nbody', { id: 'x' }, 'body'],
    ['a block with CRLF line ends', '---\r\nid: x\r\n---\r\n\r\nA\r\nB\r\n', { id: 'x' }, 'A\nB'],
  ])('%s', (_name, text, data, content) => {
    const parsed = parseProjectFile(text);
    expect({ ...parsed.data }).toEqual(data);
    expect(parsed.content).toBe(content);
  });
});

describe('patching lines', () => {
  const original = [
    '---',
    '# keep this comment',
    'id: task-1',
    'title: 7',
    'status: draft',
    'odd line without a colon',
    'weird: [a, "b, c"]',
    'updated: 2020-01-01',
    '---',
    '',
    'Body stays.',
    'status: not front matter',
  ].join('\n');

  it('replaces only the status and updated lines and keeps every other byte', () => {
    const patched = setFrontMatterValues(original, { status: 'done', updated: '2026-03-04' });
    expect(patched).toBe(
      original.replace('status: draft', 'status: done').replace('updated: 2020-01-01', 'updated: 2026-03-04'),
    );
  });

  it('adds missing keys at the end of the block, or a block where there is none', () => {
    expect(setFrontMatterValues('---\nid: a\n---\n\nB', { status: 'ready' })).toBe(
      '---\nid: a\nstatus: ready\n---\n\nB',
    );
    expect(setFrontMatterValues('---\n---\n\nB', { status: 'ready' })).toBe('---\nstatus: ready\n---\n\nB');
    expect(setFrontMatterValues('Just text', { status: 'ready' })).toBe('---\nstatus: ready\n---\n\nJust text');
  });
});

describe('files in full YAML', () => {
  const yamlOf = (text: string) => {
    const plain = text.replace(/^\uFEFF/, '').replace(/\r\n/g, '\n');
    return parseDocument(plain.slice(4, plain.indexOf('\n---', 3)), { uniqueKeys: false }).toJS() as YamlData;
  };
  const doc = (lines: string[]) => ['---', ...lines, '---', '', 'Body'].join('\n');
  const change = { status: 'done', updated: '2026-03-04' };

  it.each<[string, string, YamlData]>([
    [
      'a wrapped title, a nested map, a block scalar and a flow list over two lines',
      doc([
        'id: t1',
        'title: Call the bank about the loan that a script wrapped over',
        '  two lines',
        'status: draft',
        'review:',
        '  status: pending',
        'log: |',
        '  id: 42 was wrong',
        'tags: [work,',
        '  home]',
        'updated: 2020-01-01',
      ]),
      {
        id: 't1',
        title: 'Call the bank about the loan that a script wrapped over two lines',
        status: 'draft',
        tags: ['work', 'home'],
      },
    ],
    [
      'block scalars',
      doc(['id: t1', 'title: |', '  Line one', '  line two', 'notes: >', '  folded', '  text', 'status: draft']),
      { title: 'Line one\nline two\n', notes: 'folded text\n', status: 'draft' },
    ],
    [
      'comments',
      doc(['# by hand', 'id: t1', 'status: draft # for now', 'tags:', '  # none yet', '  - a']),
      { id: 't1', status: 'draft', tags: ['a'] },
    ],
    ['CRLF line ends', doc(['id: t1', 'title: a', '  b', 'status: draft']).replace(/\n/g, '\r\n'), { title: 'a b' }],
    ['a byte-order mark', `\uFEFF${doc(['id: t1', 'status: draft'])}`, { id: 't1', status: 'draft' }],
    ['a repeated key', doc(['id: t1', 'status: ready', 'x: 1', 'status: draft']), { status: 'draft', x: 1 }],
  ])('%s', (_name, text, read) => {
    expect({ ...parseProjectFile(text).data }).toMatchObject(read);
    const after = setFrontMatterValues(text, change);
    expect({ ...parseProjectFile(after).data }).toMatchObject({ ...read, ...change });
    const [was, now] = [yamlOf(text), yamlOf(after)];
    for (const key of Object.keys(was)) if (!(key in change)) expect(now[key], key).toEqual(was[key]);
    expect(now).toMatchObject(change);
    expect(parseProjectFile(after).content).toBe('Body');
    expect(after.startsWith('\uFEFF')).toBe(text.startsWith('\uFEFF'));
    if (text.includes('\r\n')) expect(after.replace(/\r\n/g, '')).not.toContain('\n');
  });

  it('keeps body text that stands above a rule in a file without its closing fence', () => {
    const text = ['---', 'id: t1', 'status: draft', '', 'Body text', '---', 'after'].join('\n');
    expect(parseProjectFile(text)).toMatchObject({ data: { id: 't1', status: 'draft' }, content: 'after' });
    expect(setFrontMatterValues(text, { status: 'done' })).toBe(text.replace('status: draft', 'status: done'));
  });
});
