// Symbolic links in a real vault: the task views never read, write, move or
// delete anything through a link that leaves the vault, a link loop shows each
// item once, and the name search does not walk a linked tree outside.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, lstatSync, readdirSync, readFileSync } from 'node:fs';
import { mkdir, symlink, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { By, until } from 'selenium-webdriver';
import { launchApp, makeDirs } from './lib/app.mjs';
import { plainSettings, signIn } from './lib/user.mjs';

const task = (fields, body = '') =>
  ['---', ...Object.entries(fields).map(([k, v]) => `${k}: ${v}`), '---', '', body].join('\n');

async function writeAll(root, files) {
  for (const [rel, text] of Object.entries(files)) {
    await mkdir(path.dirname(path.join(root, rel)), { recursive: true });
    await writeFile(path.join(root, rel), text);
  }
}

/** Every file below `dir` with its text; a link is recorded as a link, not followed. */
function snapshot(dir) {
  const out = {};
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const full = path.join(d, name);
      const st = lstatSync(full);
      if (st.isSymbolicLink()) out[path.relative(dir, full)] = '(link)';
      else if (st.isDirectory()) walk(full);
      else out[path.relative(dir, full)] = readFileSync(full, 'utf8');
    }
  };
  walk(dir);
  return out;
}

// A vault with `files`, an outside folder with `outsideFiles`, and the links
// (vault-relative name -> target, absolute or relative) made before start.
async function openVault({ files = {}, outsideFiles = {}, links = {} }) {
  const dirs = await makeDirs();
  signIn(dirs.home);
  const vault = path.join(dirs.root, 'vault');
  const outside = path.join(dirs.root, 'outside');
  await mkdir(vault, { recursive: true });
  await mkdir(outside, { recursive: true });
  await writeAll(vault, files);
  await writeAll(outside, outsideFiles);
  for (const [rel, target] of Object.entries(links)) {
    await mkdir(path.dirname(path.join(vault, rel)), { recursive: true });
    await symlink(target.replace('<outside>', outside), path.join(vault, rel));
  }
  const app = await launchApp({ dirs, fakeClaude: true, settings: plainSettings(vault) });
  // The first view has read the vault once it has made its folders.
  await app.driver.wait(() => existsSync(path.join(vault, '_system/drafts')), 15000, 'the vault was never scanned');
  return { app, vault, outside };
}

const byText = (text) =>
  By.xpath(`//*[normalize-space(.)=${JSON.stringify(text)} and not(*[normalize-space(.)=${JSON.stringify(text)}])]`);

async function waitShown(app, text) {
  await app.driver.wait(async () => (await app.driver.findElements(byText(text))).length > 0, 10000, `"${text}" never showed`);
}

async function showView(app, id) {
  await app.driver.findElement(By.css(`.sidebar__item[data-view="${id}"]`)).click();
  // the view may be a chunk that loads after the click
  await app.driver.wait(until.elementLocated(By.css(`.${id}-view`)), 15000);
}

// Once the finite animations have ended and two frames are drawn, the screenshot shows the view.
async function snap(app, name) {
  await app.driver.executeAsyncScript(`const done = arguments[0];
    const finite = document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations !== Infinity);
    Promise.all(finite.map((a) => a.finished)).then(() =>
      requestAnimationFrame(() => requestAnimationFrame(() => done())));`);
  await app.screenshot(name);
}

const texts = (app, css) =>
  app.driver.executeScript(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, css);

async function waitFor(app, fn, message) {
  await app.driver.wait(async () => fn(), 10000, message);
}

test('links out of the vault are not read, and no move writes or deletes through one', async () => {
  const outsideTask = task({ id: 'item-out', type: 'task', title: 'Outside task', status: 'inbox' });
  const { app, vault, outside } = await openVault({
    files: { '_system/inbox/own.md': task({ id: 'item-own', type: 'task', title: 'Own task', status: 'inbox' }) },
    outsideFiles: {
      'shared/outside.md': outsideTask,
      'linked.md': task({ id: 'item-linked', type: 'task', title: 'Linked file', status: 'inbox' }),
      'archive/kept.md': 'not a task',
      'deep/secret-note.md': 'outside',
    },
    links: {
      '_system/inbox/shared': '<outside>/shared',
      '_system/inbox/linked.md': '<outside>/linked.md',
      '_system/archive': '<outside>/archive',
      'notes/elsewhere': '<outside>/deep',
    },
  });
  try {
    const before = snapshot(outside);
    await showView(app, 'inbox');
    await waitShown(app, '1 items');
    assert.deepEqual(await texts(app, '.inbox-view__item-title'), ['Own task']);
    await snap(app, 'vault-links-inbox');

    const row = await app.driver.findElement(By.css('.inbox-view__item'));
    await app.driver.actions().move({ origin: row }).perform();
    await row.findElement(By.css('button[title="Ready to work on"]')).click();
    await waitFor(
      app,
      () => existsSync(path.join(vault, '_system/today/own.md')) && !existsSync(path.join(vault, '_system/inbox/own.md')),
      'ready did not move the file',
    );

    // Done files into _system/archive, which leads out of the vault: refused, the
    // file stays. The item's file work runs in order, so once the last change
    // below is on disk the refused ones are over.
    await showView(app, 'tasks');
    await waitShown(app, 'All (1)');
    await app.driver.findElement(byText('All (1)')).click();
    const own = path.join(vault, '_system/today/own.md');
    const click = (css) => app.driver.executeScript(`document.querySelector(arguments[0]).click()`, css);
    await click('.tasks-view__check');
    await app.driver.findElement(By.css('.tasks-view__item--done'));
    await click('.tasks-view__item button[title="Add to Today"]');
    await app.driver.findElement(By.css('.tasks-view__item button[title="Remove from Today"]'));
    await click('.tasks-view__check');
    await waitFor(app, () => /\nstatus: ready\n[^]*\nisToday: true\n/.test(readFileSync(own, 'utf8')), 'the last change was not saved');
    assert.deepEqual(Object.keys(snapshot(vault)).sort(), ['_system/archive', '_system/inbox/linked.md', '_system/inbox/shared', '_system/today/own.md', 'notes/elsewhere']);
    assert.deepEqual(snapshot(outside), before, 'something outside the vault changed');

    // The name search stays inside the vault too: the link itself, nothing behind it.
    const found = await app.invoke('search_files', { workspace: vault, query: 'e', limit: 100 });
    const names = found.map((e) => path.relative(vault, e.path)).sort();
    assert.ok(names.includes('notes/elsewhere'), JSON.stringify(names));
    assert.ok(!names.some((n) => n.includes('secret-note') || n.includes('outside.md')), JSON.stringify(names));
  } finally {
    await app.close();
  }
});

test('link loops show each item once and read each file once', async () => {
  const { app, vault } = await openVault({
    files: {
      'projects/proj-a/project.md': task({ id: 'proj-a', type: 'project', title: 'Alpha', status: 'ready' }),
      'projects/proj-a/t.md': task({ id: 'item-a', type: 'task', title: 'In alpha', status: 'ready', projectId: 'proj-a' }),
      '_system/today/solo.md': task({ id: 'item-solo', type: 'task', title: 'Solo', status: 'ready' }),
    },
    links: { 'projects/loop': '.', '_system/today/loop': '..', 'projects/proj-a/up': '../..' },
  });
  try {
    await showView(app, 'projects');
    await waitShown(app, 'Alpha');
    assert.deepEqual(await texts(app, '.gtd-filter'), ['All (1)', 'Active (1)', 'Done (0)']);
    await waitShown(app, '0/1 tasks');
    await snap(app, 'vault-links-projects');
    await showView(app, 'tasks');
    await waitShown(app, 'All (1)');
    assert.deepEqual(await texts(app, '.tasks-view__item-title'), ['Solo']);

    // A change of the looped-over task is saved in place, once.
    const before = snapshot(vault);
    await app.driver.executeScript(`document.querySelector('.tasks-view__item button[title="Add to Today"]').click()`);
    await waitFor(app, () => /isToday: true/.test(readFileSync(path.join(vault, '_system/today/solo.md'), 'utf8')), 'not saved');
    const after = snapshot(vault);
    assert.deepEqual(Object.keys(after), Object.keys(before));
  } finally {
    await app.close();
  }
});
