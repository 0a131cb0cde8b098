import { describe, expect, it } from 'vitest';
import {
  parseProjectFile,
  parseSimpleYaml,
  serializeProjectFile,
  setFrontMatterValues,
  toSimpleYaml,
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

  it('reads block lists, skips comments and blank lines, and ignores stray lines', () => {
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
    expect({ ...data }).toEqual({ tags: ['one', 'two ', 'after'], empty: ['orphan?'], title: 'T', last: ['z'] });
  });

  it('takes the key before the first colon and needs a colon after the first character', () => {
    expect({ ...parseSimpleYaml('url: http://x:8/a\n: nothing\n  spaced key : v') }).toEqual({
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
    ['CRLF is not a block', '---\r\nid: x\r\n---\r\n', {}, '---\r\nid: x\r\n---\r\n'],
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
