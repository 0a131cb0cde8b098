import { describe, expect, it, vi } from 'vitest';
import { parseDocument } from 'yaml';
import { fileToItem, itemToFile, parseItemFile, serializeItemFile, patchItemFile } from './itemFile';
import { keepUnchanged, sameItem, type GtdItem } from './model';

const task: GtdItem = {
  id: 'item-1700000000000-abc123def',
  type: 'task',
  title: 'Write report',
  description: 'First line\n\nSecond paragraph',
  status: 'ready',
  priority: 'high',
  isToday: true,
  created: '2026-01-02',
  updated: '2026-01-03',
  tags: ['work', 'q1'],
};

const roundTrip = (item: GtdItem) => fileToItem(itemToFile(item), '/v/x.md');

describe('writing an item file', () => {
  it('writes the keys in order, lists one element a line, and the description after an empty line', () => {
    expect(itemToFile({ ...task, projectId: 'proj-1', dueDate: '', filePath: '/v/a.md' })).toBe(
      [
        '---',
        'id: item-1700000000000-abc123def',
        'type: task',
        'title: Write report',
        'status: ready',
        'priority: high',
        'isToday: true',
        'created: 2026-01-02',
        'updated: 2026-01-03',
        'tags:',
        '  - work',
        '  - q1',
        'projectId: proj-1',
        '---',
        '',
        'First line\n\nSecond paragraph',
      ].join('\n'),
    );
  });

  it('writes an empty list on one line and leaves the text ending in two line feeds without a description', () => {
    const text = itemToFile({ ...task, tags: [], description: '' });
    expect(text).toContain('\ntags: []\n');
    expect(text.endsWith('---\n\n')).toBe(true);
  });

  it('writes a project with its task ids, never a description or path key', () => {
    const text = itemToFile({ ...task, type: 'project', taskIds: ['item-7', 'item-8'], filePath: '/v/p.md' });
    expect(text).toContain('\ntaskIds:\n  - item-7\n  - item-8\n---');
    expect(text).not.toMatch(/description:|filePath:/);
  });

  it.each([
    ['Meeting: 10am', '"Meeting: 10am"'],
    ['Fix #12', '"Fix #12"'],
    ['say "hi": now', '"say \\"hi\\": now"'],
    ['  leading blanks', '"  leading blanks"'],
    ['"quoted"', '"\\"quoted\\""'],
    ["it's'", `"it's'"`],
    ['[a, b]', '"[a, b]"'],
    ['', '""'],
    ['two\nlines', 'two lines'],
    ['007', '007'],
    ['plain "inner" quotes', 'plain "inner" quotes'],
  ])('writes the title %j as %s', (title, written) => {
    expect(serializeItemFile({ title }, '')).toBe(`---\ntitle: ${written}\n---\n\n`);
  });
});

describe('reading back what was written', () => {
  it.each([
    'Meeting: 10am',
    'Fix #12 today',
    'say "hi": now',
    'ends with a backslash\\',
    'back\\"slash: quote',
    '  leading and trailing  ',
    '"fully quoted"',
    "'single'",
    "it's",
    '[a, b]',
    '007',
    '1e3',
    '42',
    '0',
    'false',
    'true',
    'null',
    '- dash',
    '',
  ])('the title %j', (title) => {
    expect(roundTrip({ ...task, title })?.title).toBe(title);
  });

  it('gives back every field, with line breaks of one-line fields as blanks', () => {
    const item: GtdItem = {
      ...task,
      title: 'a\r\nb',
      tags: ['x:y', '#hash', '007'],
      projectId: 'proj-9',
      parentId: 'item-2',
      assignedAgent: 'writer: senior',
      dueDate: '2026-02-01',
    };
    expect(roundTrip(item)).toEqual({ ...item, title: 'a b', filePath: '/v/x.md' });
  });

  it('keeps the project task ids and an empty list', () => {
    const project: GtdItem = { ...task, type: 'project', tags: [], taskIds: [] };
    expect(roundTrip(project)).toMatchObject({ tags: [], taskIds: [] });
  });
});

describe('reading files written by hand or by the older writer', () => {
  const file = (lines: string[], body = '') => ['---', ...lines, '---', '', body].join('\n');
  const base = ['id: item-1', 'type: task', 'title: T'];

  it.each<[string, string[], Partial<GtdItem>]>([
    [
      'inline lists, quotes removed and empty parts dropped',
      ['tags: [a, "b", \'c\', , d]'],
      { tags: ['a', 'b', 'c', 'd'] },
    ],
    [
      'an open list closed by the next key line',
      ['tags:', '- one', '  - two', 'priority: low'],
      { tags: ['one', 'two'], priority: 'low' },
    ],
    ['a key line with no elements as an empty list', ['tags:'], { tags: [] }],
    ['comments and blank lines skipped', ['# note', '', 'status: review'], { status: 'review' }],
    ['a repeated key: the last wins', ['status: ready', 'status: done'], { status: 'done' }],
    ['defaults for missing fields', [], { status: 'inbox', priority: 'medium', isToday: false, tags: [] }],
    ['isToday only for the boolean true', ['isToday: "true"'], { isToday: false }],
    ['a text tag value is no list', ['tags: work'], { tags: [] }],
    ['a quote that is not a matching pair stays', ['dueDate: "2026'], { dueDate: '"2026' }],
    [
      'quoted text of the older writer with an inner quote',
      ['assignedAgent: "a "b": c"'],
      { assignedAgent: 'a "b": c' },
    ],
  ])('%s', (_name, lines, expected) => {
    expect(fileToItem(file([...base, ...lines]), '/v/a.md', '2026-05-05')).toMatchObject(expected);
  });

  it('leaves out optional fields that are empty', () => {
    const item = fileToItem(file([...base, 'projectId: ""', 'parentId:', 'dueDate: 2026-01-01']), '/v/a.md');
    expect(item).not.toHaveProperty('projectId');
    expect(item).not.toHaveProperty('parentId');
    expect(item?.dueDate).toBe('2026-01-01');
  });

  it('fills missing dates with today and takes the trimmed body as the description', () => {
    expect(fileToItem(file(base, '\n  body text  \n\n'), '/v/a.md', '2026-05-05')).toMatchObject({
      created: '2026-05-05',
      updated: '2026-05-05',
      description: 'body text',
      filePath: '/v/a.md',
    });
  });

  it.each([
    ['CRLF line ends', file(base, 'body').replace(/\n/g, '\r\n')],
    ['a byte-order mark', `\uFEFF${file(base, 'body')}`],
  ])('accepts %s', (_name, text) => {
    expect(fileToItem(text, '/v/a.md')).toMatchObject({ id: 'item-1', title: 'T', description: 'body' });
  });

  it('reads an empty front matter block and the body after it', () => {
    expect(parseItemFile('---\n---\nbody')).toMatchObject({ frontMatter: {}, body: 'body' });
  });

  it.each([
    ['no front matter', '# Just a note\n'],
    ['an unclosed block', '---\nid: item-1\ntype: task\ntitle: T\n'],
    ['no type', file(['id: item-1', 'title: T'])],
    ['no title', file(['id: item-1', 'type: task'])],
    ['an empty id', file(['id: ""', 'type: task', 'title: T'])],
  ])('refuses a file with %s', (_name, text) => {
    expect(fileToItem(text, '/v/a.md')).toBeNull();
  });

  it.each([
    ['"title:" of the older writer', 'title:'],
    ['title ""', 'title: ""'],
  ])('accepts an empty title as %s', (_n, line) => {
    expect(fileToItem(file(['id: item-1', 'type: task', line]), '/v/a.md')?.title).toBe('');
  });

  it.each([
    ['id', ['id: ../x', 'type: task', 'title: T']],
    ['id', ['id: a/b', 'type: task', 'title: T']],
    ['projectId', [...base, 'projectId: ../../x']],
    ['projectId', [...base, 'projectId: "."']],
  ])('refuses an unsafe %s', (_field, lines) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(fileToItem(file(lines), '/v/a.md')).toBeNull();
  });

  it.each([
    ['my.task.v2', 'proj.v2'],
    ['tâche-1', 'café'],
  ])('reads the id %j with the project id %j', (id, projectId) => {
    expect(
      fileToItem(file([`id: ${id}`, 'type: task', 'title: T', `projectId: ${projectId}`]), '/v/a.md'),
    ).toMatchObject({ id, projectId });
  });
});

describe('an update of a file written by hand keeps what the app does not change', () => {
  const base = ['id: item-1', 'type: task', 'title: T', 'status: inbox'];
  const rewrite = (lines: string[], patch: Partial<GtdItem> = {}, body = 'Body') => {
    const text = ['---', ...lines, '---', '', body].join('\n');
    const item = fileToItem(text, '/v/a.md', '2026-05-05')!;
    return patchItemFile(text, { ...item, ...patch }, Object.keys(patch))!.split('\n');
  };
  const full = (lines: string[], body = 'Body') => ['---', ...lines, '---', '', body];
  // the app's keys these files lack, written as the whole-file writer would
  const filled = ['priority: medium', 'isToday: false', 'created: 2026-05-05', 'updated: 2026-05-05', 'tags: []'];

  it.each<[string, string[], Partial<GtdItem>, string[]]>([
    [
      'unknown keys and comments keep their lines and places; missing keys go after the key before them',
      ['# my comment', ...base, 'estimate: 3h', '  # indented note', 'owner: "Ann: lead"'],
      { status: 'ready', priority: 'high' },
      [
        '# my comment',
        ...base.slice(0, 3),
        'status: ready',
        'priority: high',
        ...filled.slice(1),
        'estimate: 3h',
        '  # indented note',
        'owner: "Ann: lead"',
      ],
    ],
    [
      'keys of the app written where the file had them, in the file order',
      ['title: T', '# about the id', 'id: item-1', 'type: task', 'status: inbox', 'notes:', '  - one', '  - two'],
      { title: 'New' },
      [
        'title: New',
        '# about the id',
        'id: item-1',
        'type: task',
        'status: inbox',
        ...filled,
        'notes:',
        '  - one',
        '  - two',
      ],
    ],
    [
      'nested and continued lines of unknown keys stay as written, blank lines too',
      [...base, 'meta:', '  owner: bob', '  size: 3', '', 'links: >', '  a folded', '  text'],
      { isToday: true },
      [...base, filled[0], 'isToday: true', ...filled.slice(2), 'meta:', '  owner: bob', '  size: 3', '', 'links: >', '  a folded', '  text'],
    ],
    [
      'a key the app no longer writes is dropped, the comment above it stays',
      [...base, '# the project', 'projectId: proj-1', 'effort: 5'],
      { projectId: undefined },
      [...base, ...filled, '# the project', 'effort: 5'],
    ],
    [
      'a changed list is written its own way, a repeated key once',
      [...base, 'tags: [a, b]', 'x: 1', 'tags: [c]'],
      { tags: ['c', 'd'] },
      [...base, ...filled.slice(0, 4), 'tags:', '  - c', '  - d', 'x: 1'],
    ],
    [
      "a value the same as the file's keeps its form, a repeat too",
      [...base, 'priority: "high"', 'tags: [a, b]', 'x: 1', 'tags: [c]'],
      { priority: 'high', tags: ['c'] },
      [...base, 'priority: "high"', ...filled.slice(1, 4), 'tags: [a, b]', 'x: 1', 'tags: [c]'],
    ],
    [
      'task ids belong to the user in a task file',
      [...base, 'taskIds:', '  - item-7'],
      { status: 'done' },
      [...base.slice(0, 3), 'status: done', ...filled, 'taskIds:', '  - item-7'],
    ],
  ])('%s', (_name, lines, patch, expected) => {
    expect(rewrite(lines, patch)).toEqual(full(expected));
  });

  it('writes a changed description below the front matter, and keeps the body as it was otherwise', () => {
    expect(rewrite(base, { description: 'New text' }, '  Old  ')).toEqual(full([...base, ...filled], 'New text'));
    expect(rewrite(base, { status: 'ready' }, '  Old\n\n')).toEqual([
      ...full(['id: item-1', 'type: task', 'title: T', 'status: ready', ...filled], '  Old'),
      '',
      '',
    ]);
  });

  it('writes a file of its own byte for byte as the whole item would be written', () => {
    const text = itemToFile({ ...task, dueDate: '2026-03-01' });
    const item = fileToItem(text, '/v/x.md')!;
    const change = (patch: Partial<GtdItem>) => patchItemFile(text, { ...item, ...patch }, Object.keys(patch));
    expect(change({})).toBe(text);
    for (const patch of [
      { status: 'done' as const, updated: '2026-04-04' },
      { projectId: 'proj-1' },
      { title: 'Call: now', tags: [] },
      { dueDate: undefined, description: '' },
    ]) {
      expect(change(patch)).toBe(itemToFile({ ...task, dueDate: '2026-03-01', ...patch }));
    }
  });

  it('gives null for a text without front matter', () => {
    expect(patchItemFile('# Just a note', task, ['status'])).toBeNull();
  });
});

describe('files in full YAML', () => {
  const yamlOf = (text: string) => {
    const block = text.replace(/^\uFEFF/, '').replace(/\r\n/g, '\n');
    const front = block.slice(4, block.indexOf('\n---', 3));
    return parseDocument(front, { uniqueKeys: false }).toJS() as Record<string, unknown>;
  };
  const doc = (lines: string[], body = 'Body') => ['---', ...lines, '---', '', body].join('\n');
  const head = ['id: hand-1', 'type: task'];
  const title =
    'Call the bank about the loan that a script wrapped over two lines because it was longer than eighty columns';

  // name, text, what the app reads, the change, lines the change writes
  it.each<[string, string, Partial<GtdItem>, Partial<GtdItem>, string[]]>([
    [
      'a wrapped title, a nested map, a block scalar and a flow list over two lines',
      doc([
        ...head,
        'title: Call the bank about the loan that a script wrapped over two lines because it was',
        '  longer than eighty columns',
        'status: inbox',
        'review:',
        '  status: pending',
        '  by: ann',
        'log: |',
        '  id: 42 was wrong',
        '  done later',
        'tags: [work,',
        '  home]',
      ]),
      { id: 'hand-1', title, status: 'inbox', tags: ['work', 'home'] },
      { status: 'ready' },
      ['status: ready'],
    ],
    [
      'a changed wrapped title and flow list, written on their own lines',
      doc([...head, 'title: two', '  lines', 'tags: [a,', '  b]', 'status: inbox']),
      { title: 'two lines', tags: ['a', 'b'] },
      { title: 'one', tags: ['c'] },
      ['title: one', 'tags:', '  - c'],
    ],
    [
      'a literal block title',
      doc([...head, 'title: |', '  Call the bank', '  today', 'status: inbox']),
      { title: 'Call the bank\ntoday\n' },
      { status: 'done' },
      ['status: done'],
    ],
    [
      'a folded block title, and a quoted one over two lines',
      doc([...head, 'title: >-', '  Call the', '  bank', 'assignedAgent: "writer', '  senior"']),
      { title: 'Call the bank', assignedAgent: 'writer senior' },
      { isToday: true },
      ['isToday: true'],
    ],
    [
      'a block list of its own, and one indented under a key with no value',
      doc([...head, 'title: T', 'tags:', '- a', '- b', 'taskIds:', '  - x']),
      { tags: ['a', 'b'] },
      { priority: 'high' },
      ['priority: high'],
    ],
    [
      'comments on their own lines and after values',
      doc([
        '# written by hand',
        ...head,
        'title: T # not part of it',
        'status: review  # was ready',
        'tags:',
        '  # none yet',
        '  - a',
      ]),
      { title: 'T', status: 'review', tags: ['a'] },
      { status: 'done' },
      ['status: done'],
    ],
    [
      'CRLF line ends',
      doc([...head, 'title: wrapped', '  title', 'status: inbox', 'note: |', '  status: x']).replace(/\n/g, '\r\n'),
      { title: 'wrapped title', status: 'inbox', description: 'Body' },
      { status: 'ready', description: 'New\nbody' },
      ['status: ready'],
    ],
    [
      'a byte-order mark',
      `\uFEFF${doc([...head, 'title: T', 'status: inbox', 'extra: 1'])}`,
      { title: 'T', status: 'inbox' },
      { status: 'ready' },
      ['status: ready'],
    ],
    [
      'a repeated key',
      doc([...head, 'title: T', 'status: done', 'other: 1', 'status: inbox']),
      { status: 'inbox' },
      { status: 'ready' },
      ['status: ready'],
    ],
  ])('%s', (_name, text, read, change, written) => {
    const item = fileToItem(text, '/v/a.md', '2026-05-05')!;
    expect(item).toMatchObject(read);
    const after = patchItemFile(text, { ...item, ...change }, Object.keys(change))!;
    expect(fileToItem(after, '/v/a.md', '2026-05-05')).toMatchObject({ ...read, ...change });
    const [was, now] = [yamlOf(text), yamlOf(after)];
    for (const key of Object.keys(was)) if (!(key in change)) expect(now[key], key).toEqual(was[key]);
    for (const key of Object.keys(change))
      if (key !== 'description') expect(now[key], key).toEqual(change[key as keyof GtdItem]);
    const eol = text.includes('\r\n') ? '\r\n' : '\n';
    for (const line of written) expect(after).toContain(`${eol}${line}${eol}`);
    expect(after.startsWith('\uFEFF')).toBe(text.startsWith('\uFEFF'));
    if (eol === '\r\n') expect(after.replace(/\r\n/g, '')).not.toContain('\n');
  });

  it('keeps body text that stands above a rule in a file without its closing fence', () => {
    const own = ['priority: low', 'isToday: false', 'created: 2026-05-05', 'updated: 2026-05-05', 'tags: []'];
    const text = ['---', ...head, 'title: T', 'status: inbox', ...own, '', 'Body text', '', '---', 'after the rule'].join('\n');
    const item = fileToItem(text, '/v/a.md', '2026-05-05')!;
    expect(item).toMatchObject({ status: 'inbox', description: 'after the rule' });
    const after = patchItemFile(text, { ...item, status: 'ready' }, ['status'])!;
    expect(after).toBe(text.replace('status: inbox', 'status: ready'));
  });
});

describe('reloads keep what did not change', () => {
  const a = { ...task, id: 'a' };
  const b = { ...task, id: 'b', tags: ['x'] };

  it('gives back the old list when every value is the same', () => {
    const old = [a, b];
    expect(keepUnchanged(old, [{ ...a }, { ...b, tags: ['x'] }])).toBe(old);
  });

  it.each<[string, GtdItem[]]>([
    ['a changed field', [{ ...a }, { ...b, status: 'done' }]],
    ['a changed tag', [{ ...a }, { ...b, tags: ['y'] }]],
    ['another order', [{ ...b, tags: ['x'] }, { ...a }]],
    ['one item fewer', [{ ...a }]],
  ])('keeps the unchanged objects beside %s', (_name, fresh) => {
    const out = keepUnchanged([a, b], fresh);
    expect(out).toEqual(fresh);
    expect(out).not.toBe(fresh);
    for (const item of out) expect(item === a || item === b).toBe(sameItem(item, item.id === 'a' ? a : b));
  });
});
