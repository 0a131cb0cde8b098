import { describe, expect, it } from 'vitest';
import type { GtdItem } from './model';
import { sampleItems } from './sampleData';
import {
  filterProjects,
  filterTasks,
  focusCandidates,
  greeting,
  parseCapture,
  previewText,
  projectProgress,
  runMessage,
  sortTasks,
  splitTags,
} from './viewRules';

const ids = (list: GtdItem[]) => list.map((i) => i.id);
const standalone = sampleItems.filter((i) => !i.projectId);

describe('capture', () => {
  it.each([
    ['Buy milk #errands #home', 'Buy milk', ['errands', 'home']],
    ['#work #work', '', ['work', 'work']],
    ['Call #x Bob', 'Call  Bob', ['x']],
    ['Pay bill #due_2024! #ünï', 'Pay bill ! #ünï', ['due_2024']],
    ['  plain text  ', 'plain text', []],
  ])('%j gives the title %j and the tags %j', (text, title, tags) => {
    expect(parseCapture(text)).toEqual({ title, tags });
  });

  it('splits form tags at commas and drops empty parts', () => {
    expect(splitTags(' work, urgent ,, meeting,')).toEqual(['work', 'urgent', 'meeting']);
  });
});

describe('a description in a row', () => {
  it.each([
    ['a short text as it is', 'two\n\nlines', 10, 'two\n\nlines'],
    ['a long text cut, blanks collapsed', 'aaaa  bbbb\n\ncccc dddd', 10, 'aaaa bbbb…'],
    ['no blank left before the mark', 'aaaa bbbb cccc', 5, 'aaaa…'],
    ['blanks that make it short again: whole', 'ab' + ' '.repeat(20) + 'cd', 10, 'ab cd'],
    ['never half a surrogate pair', 'abcd😀😀😀', 5, 'abcd…'],
  ])('%s', (_name, text, max, shown) => {
    expect(previewText(text, max)).toBe(shown);
  });

  it('reads only the start of a very long text', () => {
    const shown = previewText(`start ${'word '.repeat(5_000_000)}`);
    expect(shown.startsWith('start word word')).toBe(true);
    expect(shown.length).toBeLessThanOrEqual(2001);
  });
});

describe('filters and sorts', () => {
  it.each([
    ['all', ['item-1', 'item-2', 'item-3', 'item-4', 'item-5', 'item-6', 'item-13']],
    ['active', ['item-1', 'item-2', 'item-3', 'item-4', 'item-5', 'item-6']],
    ['today', ['item-4', 'item-5']],
    ['done', []],
  ] as const)('the %s filter over the tasks without a project', (filter, expected) => {
    expect(ids(filterTasks(standalone, filter))).toEqual(expected);
  });

  it('the today filter takes done tasks with the flag too', () => {
    expect(ids(filterTasks([{ ...sampleItems[0], isToday: true, status: 'done' }], 'today'))).toEqual(['item-1']);
  });

  it.each([
    ['priority', ['item-3', 'item-5', 'item-7', 'item-8', 'item-10', 'item-12', 'item-1']],
    [
      'status',
      [
        'item-1',
        'item-2',
        'item-3',
        'item-4',
        'item-5',
        'item-6',
        'item-7',
        'item-8',
        'item-9',
        'item-12',
        'item-10',
        'item-11',
        'item-13',
      ],
    ],
  ] as const)('sorting by %s is stable and ranks by the table', (key, prefix) => {
    expect(ids(sortTasks(sampleItems, key)).slice(0, prefix.length)).toEqual(prefix);
  });

  it('sorts by date newest first, keeping store order for one date, and puts unknown values last', () => {
    const t = (id: string, created: string, priority = 'low') =>
      ({ ...sampleItems[0], id, created, priority }) as GtdItem;
    expect(ids(sortTasks([t('a', '2026-01-01'), t('b', '2026-03-01'), t('c', '2026-01-01')], 'created'))).toEqual([
      'b',
      'a',
      'c',
    ]);
    expect(ids(sortTasks([t('x', '', 'urgent'), t('y', '', 'low')], 'priority'))).toEqual(['y', 'x']);
  });

  it('filters projects', () => {
    const p = (id: string, status: string) => ({ ...sampleItems[0], id, status }) as GtdItem;
    const list = [p('a', 'done'), p('b', 'inbox'), p('c', 'executing')];
    expect(ids(filterProjects(list, 'active'))).toEqual(['b', 'c']);
    expect(ids(filterProjects(list, 'done'))).toEqual(['a']);
  });
});

describe('counts', () => {
  it.each([
    ['proj-1', { done: 2, total: 5, percent: 40 }],
    ['proj-2', { done: 0, total: 1, percent: 0 }],
    ['proj-3', { done: 0, total: 0, percent: 0 }],
  ])('progress of %s counts the tasks that name it', (id, expected) => {
    expect(projectProgress(id, sampleItems)).toEqual(expected);
  });

  it('offers ready and executing tasks not in the focus', () => {
    expect(ids(focusCandidates(sampleItems, ['item-5']))).toEqual(['item-4', 'item-6', 'item-7']);
  });

  it.each([
    [0, 'Good morning'],
    [11, 'Good morning'],
    [12, 'Good afternoon'],
    [17, 'Good afternoon'],
    [18, 'Good evening'],
    [23, 'Good evening'],
  ])('at %i h the greeting is %s', (hour, text) => {
    expect(greeting(hour)).toBe(text);
  });
});

describe('the run message', () => {
  it('names the folder, the task, its details and its tags', () => {
    expect(
      runMessage({ title: 'Fix login', description: 'Users cannot sign in', tags: ['auth', 'urgent'] }, '/v'),
    ).toBe(
      'Working directory: /v\n\nExecute this task: **Fix login**\n\nDetails:\nUsers cannot sign in\n\nTags: auth, urgent',
    );
  });

  it('leaves out what is missing', () => {
    expect(runMessage({ title: 'Tidy up', description: '', tags: [] }, null)).toBe('Execute this task: **Tidy up**');
  });
});
