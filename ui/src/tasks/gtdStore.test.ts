/// <reference types="node" />
import { existsSync, unlinkSync } from 'node:fs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeBridge } from '../test/fakeBridge';
import { setupHarness } from '../test/harness';
import { useFocusStore } from './focusStore';
import { fileGoneMessage, useGtdStore } from './gtdStore';
import { itemToFile } from './itemFile';
import { TODAY, type GtdItem } from './model';
import { makeTestVault, type TestVault } from './testVault';

let bridge: FakeBridge;
let tv: TestVault;
const store = () => useGtdStore.getState();
const focus = () => useFocusStore.getState();
const ids = (list: GtdItem[]) => list.map((i) => i.id);

function openVault() {
  store().setVaultPath(tv.vault);
}

const handFile = (fields: Record<string, string>, body = '') =>
  ['---', ...Object.entries(fields).map(([k, v]) => `${k}: ${v}`), '---', '', body].join('\n');

beforeEach(() => {
  tv = makeTestVault();
  bridge = setupHarness(tv.handlers);
});

afterEach(() => tv.remove());

describe('loading', () => {
  it('shows the samples without a vault, with their figures', async () => {
    await store().loadData();
    expect(store().items).toHaveLength(13);
    expect(store().projects).toHaveLength(3);
    expect(store().getStats()).toEqual({ total: 13, done: 2, inProgress: 4, inbox: 2, review: 2 });
    expect(bridge.calls).toHaveLength(0);
  });

  it('shows the samples and never touches the vault while useMockData is set', async () => {
    openVault();
    store().setUseMockData(true);
    await store().loadData();
    await store().createItem({ title: 'Memory only' });
    expect(store().items).toHaveLength(14);
    expect(bridge.calls).toHaveLength(0);
  });

  it('gives a fresh vault its folders and the samples; after one capture only that task shows', async () => {
    openVault();
    await store().loadData();
    const folders = ['_system/inbox', '_system/today', '_system/drafts', '_system/archive', 'projects'];
    expect(bridge.callsOf('scan_item_folders').map((c) => c.args)).toEqual([{ vault: tv.vault, folders }]);
    for (const f of folders) expect(existsSync(`${tv.vault}/${f}`)).toBe(true);
    expect(store().items).toHaveLength(13);
    await store().createItem({ title: 'Buy milk', tags: ['errands'] });
    await store().loadData();
    expect(store().items.map((i) => i.title)).toEqual(['Buy milk']);
    expect(store().projects).toEqual([]);
  });

  it('reads every folder depth first, sorts tasks from projects and skips what is not an item', async () => {
    const task = (id: string, more: Record<string, string> = {}) => handFile({ id, type: 'task', title: id, ...more });
    tv.write('_system/inbox/b.md', task('t-b'));
    tv.write('_system/inbox/a.md', task('t-a'));
    tv.write('_system/inbox/deep/z.md', task('t-deep'));
    tv.write('_system/inbox/notes.txt', task('t-txt'));
    tv.write('_system/drafts/d.md', task('t-draft'));
    tv.write('_system/archive/x.md', task('t-archive', { status: 'done' }));
    tv.write('_system/today/note.md', '# a plain note');
    tv.write('_system/today/epic-like.md', handFile({ id: 'e1', title: 'no type' }));
    tv.write('_system/today/other.md', handFile({ id: 'o1', type: 'epic', title: 'other type' }));
    tv.write('projects/proj-a/project.md', handFile({ id: 'proj-a', type: 'project', title: 'A' }));
    tv.write('projects/proj-a/t.md', task('t-in-a', { projectId: 'proj-a' }));
    // the plan's own files carry no type and are passed over
    tv.write('projects/proj-x/epic.md', handFile({ id: 'proj-x', title: 'Epic' }));
    tv.write('projects/proj-x/tasks/task-1.md', handFile({ id: 'task-1', title: 'Plan task', parent: 'story-1' }));
    openVault();
    await store().loadData();
    expect(ids(store().items)).toEqual(['t-deep', 't-a', 't-b', 't-draft', 't-archive', 't-in-a']);
    expect(ids(store().projects)).toEqual(['proj-a']);
    expect(store().getItem('t-a')?.filePath).toBe(`${tv.vault}/_system/inbox/a.md`);
  });

  it('loses only a file that cannot be read; a scan that fails shows the samples', async () => {
    tv.write('_system/today/a.md', handFile({ id: 't-a', type: 'task', title: 'A' }));
    tv.write('_system/today/b.md', handFile({ id: 't-b', type: 'task', title: 'B' }));
    tv.unreadable.add('_system/today/b.md');
    openVault();
    await store().loadData();
    expect(ids(store().items)).toEqual(['t-a']);
    expect(console.error).toHaveBeenCalledWith(
      'Failed to load item:',
      `${tv.vault}/_system/today/b.md`,
      'Failed to read file: denied',
    );
    tv.before.hook = (cmd) => {
      if (cmd === 'scan_item_folders') throw 'Failed to read directory: denied';
    };
    await store().loadData();
    expect(store().items).toHaveLength(13);
    expect(console.error).toHaveBeenCalledWith(
      'Failed to scan directory:',
      tv.vault,
      'Failed to read directory: denied',
    );
  });

  it('writes into no folder the scan did not enter', async () => {
    openVault();
    await store().loadData();
    tv.linkedOut.add('projects/proj-out');
    const item = await store().createItem({ title: 'Stay' });
    await expect(store().moveToProject(item.id, 'proj-out')).rejects.toThrow(/outside the vault/);
    expect(tv.files()).toEqual(['_system/inbox/stay.md']);
    expect(store().getItem(item.id)?.filePath).toBe(`${tv.vault}/_system/inbox/stay.md`);
  });

  it('skips a hand-written file whose id or project id would leave the vault, and writes nothing outside', async () => {
    tv.write('_system/today/evil.md', handFile({ id: '../x', type: 'task', title: 'Evil' }));
    tv.write('_system/today/evil2.md', handFile({ id: 'item-2', type: 'task', title: 'Evil', projectId: '../../x' }));
    tv.write('_system/today/good.md', handFile({ id: 'item-3', type: 'task', title: 'Good' }));
    openVault();
    await store().loadData();
    expect(ids(store().items)).toEqual(['item-3']);
    await store()
      .updateItem('item-3', { projectId: '../../outside' })
      .catch(() => {});
    expect(tv.files()).toEqual(['_system/today/evil.md', '_system/today/evil2.md', '_system/today/good.md']);
    expect(bridge.callsOf('write_file').concat(bridge.callsOf('create_file'))).toEqual([]);
  });
});

describe('files follow their items', () => {
  beforeEach(() => openVault());

  it('moves a task between the folders under the same name, also after a title change', async () => {
    const item = await store().createItem({ title: 'Buy milk' });
    expect(tv.files()).toEqual(['_system/inbox/buy-milk.md']);
    await store().updateItem(item.id, { title: 'Buy oat milk' });
    await store().setStatus(item.id, 'ready');
    expect(tv.files()).toEqual(['_system/today/buy-milk.md']);
    expect(tv.read('_system/today/buy-milk.md')).toContain('title: Buy oat milk');
    await store().setStatus(item.id, 'done');
    expect(tv.files()).toEqual(['_system/archive/buy-milk.md']);
    await store().moveToProject(item.id, 'proj-9');
    expect(tv.files()).toEqual(['projects/proj-9/buy-milk.md']);
    await store().setStatus(item.id, 'inbox');
    expect(tv.files()).toEqual(['projects/proj-9/buy-milk.md']);
    expect(store().getItem(item.id)?.filePath).toBe(`${tv.vault}/projects/proj-9/buy-milk.md`);
  });

  it('rewrites in place when the folder stays, with updated set to today', async () => {
    tv.write(
      '_system/today/t.md',
      handFile({ id: 'item-1', type: 'task', title: 'T', status: 'ready', updated: '2020-01-01' }),
    );
    await store().loadData();
    await store().updateItem('item-1', { priority: 'high', type: 'project' as never });
    expect(tv.files()).toEqual(['_system/today/t.md']);
    expect(store().getItem('item-1')).toMatchObject({ type: 'task', priority: 'high', updated: TODAY });
    expect(bridge.callsOf('delete_file')).toEqual([]);
  });

  it('keeps a project file at projects/<id>/project.md', async () => {
    const project = await store().createProject({ title: 'Launch', status: 'inbox' });
    await store().setStatus(project.id, 'done');
    expect(tv.files()).toEqual([`projects/${project.id}/project.md`]);
    expect(tv.read(`projects/${project.id}/project.md`)).toContain('status: done');
  });

  it('gives two captures with one title two files, even when neither is awaited', async () => {
    await Promise.all([store().createItem({ title: 'Call Bob' }), store().createItem({ title: 'Call Bob' })]);
    expect(tv.files()).toEqual(['_system/inbox/call-bob-2.md', '_system/inbox/call-bob.md']);
    expect(new Set(store().items.map((i) => i.filePath)).size).toBe(2);
  });

  it('moves onto a taken name under a distinct one, and never onto project.md', async () => {
    const project = await store().createProject({ title: 'P' });
    const a = await store().createItem({ title: 'Same', status: 'ready' });
    await store().createItem({ title: 'Same', status: 'done' });
    await store().setStatus(a.id, 'done');
    const p = await store().createItem({ title: 'Project' });
    await store().moveToProject(p.id, project.id);
    expect(tv.files()).toEqual([
      '_system/archive/same-2.md',
      '_system/archive/same.md',
      `projects/${project.id}/project-2.md`,
      `projects/${project.id}/project.md`,
    ]);
    expect(tv.read(`projects/${project.id}/project.md`)).toContain('type: project');
    expect(store().getProject(project.id)?.taskIds).toEqual([p.id]);
  });

  it('leaves one file for overlapping moves, and none for a delete during a move', async () => {
    const a = await store().createItem({ title: 'Hop' });
    const b = await store().createItem({ title: 'Gone' });
    await Promise.all([
      store().setStatus(a.id, 'ready'),
      store().setStatus(a.id, 'done'),
      store().setStatus(a.id, 'review'),
      store().setStatus(b.id, 'done'),
      store().deleteItem(b.id),
    ]);
    expect(tv.files()).toEqual(['_system/today/hop.md']);
    expect(store().getItem(a.id)?.filePath).toBe(`${tv.vault}/_system/today/hop.md`);
    expect(store().getItem(b.id)).toBeUndefined();
  });

  it('writes an empty title as "" so the item survives a reload', async () => {
    await store().createItem({ title: '', tags: ['home'] });
    const [file] = tv.files();
    expect(tv.read(file)).toContain('title: ""');
    await store().loadData();
    expect(store().items).toMatchObject([{ title: '', tags: ['home'] }]);
  });
});

describe('an update applies its change to the file as it is on disk', () => {
  beforeEach(() => openVault());
  const at = '_system/inbox/call-the-bank.md';
  const loaded = async () => {
    const item = await store().createItem({ title: 'Call the bank', description: 'About the loan.' });
    await store().loadData();
    return item;
  };
  // what another program writes after the view was shown
  const editOutside = () =>
    tv.write(
      at,
      tv.read(at).replace('priority: medium', 'priority: high\nestimate: 2h').concat('\n\nAdded by claude.'),
    );

  it.each<[string, (id: string) => Promise<void>, string]>([
    ['a status click', (id) => store().setStatus(id, 'ready'), '_system/today/call-the-bank.md'],
    ['the today star', (id) => store().addToToday(id), at],
    [
      'a save of the editor that changed the title only',
      (id) => {
        const item = store().getItem(id)!;
        const { title, description, status, priority, tags, projectId, isToday } = item;
        return store().updateItem(id, { title: `${title}!`, description, status, priority, tags, projectId, isToday });
      },
      at,
    ],
  ])('%s keeps a key, a value and a paragraph written since the load', async (_name, act, path) => {
    const item = await loaded();
    editOutside();
    await act(item.id);
    expect(tv.files()).toEqual([path]);
    const text = tv.read(path);
    expect(text).toContain('\npriority: high\nestimate: 2h\n');
    expect(text.endsWith('About the loan.\n\nAdded by claude.')).toBe(true);
    // the item shows the file as it is now
    expect(store().getItem(item.id)).toMatchObject({
      priority: 'high',
      description: 'About the loan.\n\nAdded by claude.',
    });
  });

  it('says so and writes nothing when the file is gone', async () => {
    const item = await loaded();
    unlinkSync(`${tv.vault}/${at}`);
    const alert = vi.fn();
    window.alert = alert;
    const writes = () => bridge.callsOf('write_file').length + bridge.callsOf('create_file').length;
    const before = writes();
    await expect(store().setStatus(item.id, 'done')).rejects.toMatch(/os error 2/);
    expect(alert).toHaveBeenCalledWith(fileGoneMessage('Call the bank', item.filePath!));
    expect(tv.files()).toEqual([]);
    expect(writes()).toBe(before);
    expect(console.error).toHaveBeenCalledWith('Failed to update item file:', expect.stringMatching(/os error 2/));
  });
});

describe('failures', () => {
  beforeEach(() => openVault());
  const failWrites = () => {
    tv.before.hook = (cmd) => {
      if (cmd === 'write_file' || cmd === 'create_file')
        throw 'Failed to write file: No space left on device (os error 28)';
    };
  };

  it('a create whose file cannot be written is logged and rejects; the item stays without a file', async () => {
    failWrites();
    await expect(store().createItem({ title: 'Lost' })).rejects.toMatch(/No space left/);
    expect(console.error).toHaveBeenCalledWith('Failed to save item to file:', expect.stringMatching(/No space/));
    expect(store().items).toMatchObject([{ title: 'Lost' }]);
    expect(store().items[0].filePath).toBeUndefined();
  });

  it('an update whose file cannot be written is logged and rejects; the memory change stays', async () => {
    const item = await store().createItem({ title: 'Keep' });
    failWrites();
    await expect(store().updateItem(item.id, { title: 'Changed' })).rejects.toMatch(/No space left/);
    expect(console.error).toHaveBeenCalledWith('Failed to update item file:', expect.anything());
    expect(store().getItem(item.id)?.title).toBe('Changed');
  });

  it('a delete whose file cannot be deleted still removes the item', async () => {
    const item = await store().createItem({ title: 'X' });
    tv.before.hook = (cmd) => {
      if (cmd === 'delete_file') throw 'Failed to delete file: denied';
    };
    await store().deleteItem(item.id);
    expect(store().items).toEqual([]);
    expect(console.error).toHaveBeenCalledWith(
      'Failed to delete item file:',
      item.filePath,
      'Failed to delete file: denied',
    );
  });
});

describe('memory actions', () => {
  beforeEach(async () => {
    await store().loadData();
  });

  it('createItem fills the defaults and keeps given fields, empty ones too', async () => {
    const item = await store().createItem({ description: '', status: 'ready', tags: ['a'] });
    expect(item).toMatchObject({
      type: 'task',
      title: 'Untitled',
      status: 'ready',
      priority: 'medium',
      isToday: false,
      tags: ['a'],
    });
    expect(item.id).toMatch(/^item-\d+-[a-z0-9]{1,9}$/);
    expect((await store().createItem({ title: '' })).title).toBe('');
    const project = await store().createProject({ title: 'P', isToday: true });
    expect(project).toMatchObject({ type: 'project', isToday: false, taskIds: [] });
    expect(project.id).toMatch(/^proj-\d+-/);
  });

  it('moveToProject moves the id between the projects task lists', async () => {
    await store().moveToProject('item-8', 'proj-2');
    expect(store().getProject('proj-1')?.taskIds).not.toContain('item-8');
    expect(store().getProject('proj-2')?.taskIds).toEqual(['item-9', 'item-8']);
    expect(store().getItem('item-8')?.projectId).toBe('proj-2');
    await store().moveToProject('item-8');
    expect(store().getItem('item-8')?.projectId).toBeUndefined();
    expect(store().getProject('proj-2')?.taskIds).toEqual(['item-9']);
  });

  it('getters read the lists', () => {
    expect(ids(store().getTodayItems())).toEqual(['item-4', 'item-5', 'item-7']);
    expect(ids(store().getInboxItems())).toEqual(['item-1', 'item-2', 'item-3']);
    expect(ids(store().getReviewItems())).toEqual(['item-8', 'item-9']);
    expect(store().getStandaloneTasks()).toHaveLength(7);
    expect(store().getItem('proj-2')?.title).toBe('API v2');
  });

  it('changes to the samples last until the next load', async () => {
    await store().setStatus('item-1', 'done');
    await store().loadData();
    expect(store().getItem('item-1')?.status).toBe('inbox');
  });
});

describe('focus', () => {
  it.each([
    ['a fourth id', ['a', 'b', 'c'], 'd'],
    ['an id already present', ['a'], 'a'],
  ])('refuses %s', (_name, start, id) => {
    focus().setFocusItems(start);
    expect(focus().addToFocus(id)).toBe(false);
    expect(focus().focusItemIds).toEqual(start);
  });

  it('keeps the first three, reorders, and removes', () => {
    focus().setFocusItems(['a', 'b', 'c', 'd', 'e']);
    expect(focus().focusItemIds).toEqual(['a', 'b', 'c']);
    focus().reorderFocus(0, 2);
    expect(focus().focusItemIds).toEqual(['b', 'c', 'a']);
    focus().removeFromFocus('c');
    expect(focus().addToFocus('z')).toBe(true);
    expect(focus().focusItemIds).toEqual(['b', 'a', 'z']);
  });

  it('frees the places of deleted items and of items a load no longer finds', async () => {
    await store().loadData();
    focus().setFocusItems(['item-4', 'item-5', 'gone']);
    await store().loadData();
    expect(focus().focusItemIds).toEqual(['item-4', 'item-5']);
    await store().deleteItem('item-4');
    expect(focus().focusItemIds).toEqual(['item-5']);
  });

  it('picks a quote from the built-in ones', () => {
    focus().refreshQuote();
    expect(focus().quote.text).not.toBe('');
    expect(focus().quote.author).not.toBe('');
  });
});

describe('the file text', () => {
  it('is the item file of the item', async () => {
    openVault();
    const item = await store().createItem({ title: 'Fix: login', tags: ['auth'] });
    expect(tv.read('_system/inbox/fix-login.md')).toBe(itemToFile({ ...item, filePath: undefined }));
  });
});
