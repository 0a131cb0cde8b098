import { describe, expect, it } from 'vitest';
import { fileNameFor, getItemFolder, itemFolder, nameCandidates, slugify, UnsafeIdError } from './folders';
import type { GtdItem } from './model';

type Placed = Pick<GtdItem, 'id' | 'type' | 'status' | 'projectId'>;
const t = (status: string, projectId?: string): Placed => ({
  id: 'item-1',
  type: 'task',
  status: status as never,
  projectId,
});

describe('folder map', () => {
  it.each<[string, Placed, string]>([
    ['a project', { id: 'proj-1', type: 'project', status: 'done' }, 'projects/proj-1'],
    ['a task of a project, whatever its status', t('done', 'proj-2'), 'projects/proj-2'],
    ['inbox', t('inbox'), '_system/inbox'],
    ['clarify', t('clarify'), '_system/inbox'],
    ['done', t('done'), '_system/archive'],
    ['ready', t('ready'), '_system/today'],
    ['executing', t('executing'), '_system/today'],
    ['review', t('review'), '_system/today'],
    ['blocked', t('blocked'), '_system/today'],
    ['someday', t('someday'), '_system/today'],
    ['an unknown status', t('later'), '_system/today'],
  ])('%s', (_name, item, folder) => {
    expect(itemFolder(item)).toBe(folder);
  });

  it('joins the vault path', () => {
    expect(getItemFolder(t('ready'), '/home/u/vault')).toBe('/home/u/vault/_system/today');
  });

  it.each<[string, Placed]>([
    ['a project id that climbs out', t('ready', '../../x')],
    ['a project id with a slash', t('ready', 'a/b')],
    ['a project whose own id climbs out', { id: '..', type: 'project', status: 'inbox' }],
    ['a task whose id would name its file', { id: '../x', type: 'task', status: 'inbox' }],
  ])('refuses %s', (_name, item) => {
    expect(() => itemFolder(item)).toThrow(UnsafeIdError);
  });

  it.each(['my.task.v2', 'tâche-1', '...', 'a b', 'proj_1~', '项目'])('takes the one-component id %j', (id) => {
    expect(itemFolder({ id, type: 'project', status: 'inbox' })).toBe(`projects/${id}`);
    expect(itemFolder(t('ready', id))).toBe(`projects/${id}`);
  });

  it.each(['', '.', '..', 'a/b', '/abs', 'a\\b', 'a\0b'])('refuses the project id %j', (id) => {
    expect(() => itemFolder({ id, type: 'project', status: 'inbox' })).toThrow(UnsafeIdError);
  });

  it.each(['.', '..', 'a/b', '/abs', 'a\\b', 'a\0b'])('refuses a task of the project id %j', (id) => {
    expect(() => itemFolder(t('ready', id))).toThrow(UnsafeIdError);
  });
});

describe('file names', () => {
  it.each([
    ['Hello, World! 2024', 'hello-world-2024'],
    ['  Spaces   and\ttabs  ', 'spaces-and-tabs'],
    ['a -- b', 'a-b'],
    ['Ünïcode café', 'ncode-caf'],
    ['!!!', ''],
    ['x'.repeat(60), 'x'.repeat(50)],
    [`${'a'.repeat(49)} b`, 'a'.repeat(49)],
    ['--edge--', 'edge'],
  ])('slugify(%j) = %j', (title, slug) => {
    expect(slugify(title)).toBe(slug);
  });

  it('uses the id when the title gives no slug', () => {
    expect(fileNameFor({ id: 'item-5', title: '?!' })).toBe('item-5.md');
    expect(fileNameFor({ id: 'item-5', title: 'Buy milk' })).toBe('buy-milk.md');
  });

  const first = (folder: string, name: string, n: number, reserve = true) => {
    const out: string[] = [];
    for (const c of nameCandidates(folder, name, reserve)) {
      out.push(c);
      if (out.length === n) break;
    }
    return out;
  };

  it.each([
    ['/v/_system/inbox', 'buy-milk.md', ['buy-milk.md', 'buy-milk-2.md', 'buy-milk-3.md']],
    ['/v/projects/proj-1', 'project.md', ['project-2.md', 'project-3.md', 'project-4.md']],
    ['/v/projects/proj-1', 'epic.md', ['epic-2.md', 'epic-3.md', 'epic-4.md']],
    ['/v/_system/today', 'project.md', ['project.md', 'project-2.md', 'project-3.md']],
  ])('candidates in %s for %s', (folder, name, expected) => {
    expect(first(folder, name, 3)).toEqual(expected);
  });

  it('lets a project keep its own project.md', () => {
    expect(first('/v/projects/proj-1', 'project.md', 1, false)).toEqual(['project.md']);
  });
});
