// Task items in the real application: the four task views and the item editor
// over a real vault, files moving between folders, and "Run with Claude"
// handing a task to the fake tool. Screenshots go to e2e/out/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { launchApp, makeDirs } from './lib/app.mjs';
import { clickRevealed } from './lib/pointer.mjs';
import { plainSettings, signIn } from './lib/user.mjs';
import { filesBelow } from './lib/files.mjs';

// Signed in, the fake tool on PATH, a vault chosen: no start-up dialog. The
// vault is alone in its parent folder (`space`), so a test can tell that
// nothing was written beside it; the tool's log goes with the harness files.
async function openVault({ files = {}, env = {} } = {}) {
  const dirs = await makeDirs();
  signIn(dirs.home);
  const space = path.join(dirs.root, 'space');
  const vault = path.join(space, 'vault');
  await mkdir(vault, { recursive: true });
  for (const [rel, text] of Object.entries(files)) {
    await mkdir(path.dirname(path.join(vault, rel)), { recursive: true });
    await writeFile(path.join(vault, rel), text);
  }
  const log = path.join(dirs.harness, 'fake-claude.log');
  const app = await launchApp({
    dirs,
    fakeClaude: true,
    dialogs: true,
    settings: plainSettings(vault),
    env: { FAKE_CLAUDE_LOG: log, ...env },
  });
  // the Today view is the first screen
  await app.driver.wait(until.elementLocated(By.css('.today-view')), 20000, 'the Today view never showed');
  return { app, dirs, space, vault, log };
}

/** Every file below `dir`, relative and sorted. */
const byText = (text) =>
  By.xpath(`//*[normalize-space(.)=${JSON.stringify(text)} and not(*[normalize-space(.)=${JSON.stringify(text)}])]`);

async function waitFor(app, fn, message, timeout = 10000) {
  await app.driver.wait(fn, timeout, message);
}

async function waitShown(app, text) {
  await waitFor(app, async () => (await app.driver.findElements(byText(text))).length > 0, `"${text}" never showed`);
}

async function click(app, text) {
  await waitShown(app, text);
  await app.driver.findElement(byText(text)).click();
}

// Rows off screen are not laid out until they come into view: wait for the box.
async function clickShown(app, element) {
  await app.driver.wait(until.elementIsVisible(element), 10000);
  await element.click();
}

async function showView(app, id) {
  await app.driver.findElement(By.css(`.sidebar__item[data-view="${id}"]`)).click();
  // the view may be a chunk that loads after the click
  await app.driver.wait(until.elementLocated(By.css(`.${id}-view`)), 15000);
}

const texts = (app, css) =>
  app.driver.executeScript(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, css);

async function waitFiles(app, vault, expected, message) {
  let last = [];
  try {
    await waitFor(app, () => JSON.stringify((last = filesBelow(vault))) === JSON.stringify(expected), message);
  } catch {
    assert.deepEqual(last, expected, message);
  }
}

async function snap(app, name) {
  await app.quiet();
  await app.screenshot(`tasks-${name}`);
}

const task = (fields, body = '') =>
  ['---', ...Object.entries(fields).map(([k, v]) => `${k}: ${v}`), '---', '', body].join('\n');

test('a fresh vault gets its folders and shows the samples in all four views and the editor', async () => {
  const { app, vault } = await openVault();
  try {
    // the Today view is on screen when the vault becomes known: it lays out its folders
    const folders = ['_system/inbox', '_system/today', '_system/drafts', '_system/archive', 'projects'];
    await waitFor(app, () => folders.every((f) => existsSync(path.join(vault, f))), 'the folders were never made');
    assert.deepEqual(filesBelow(vault), [], 'files appeared in a fresh vault');
    await waitShown(app, 'Ready for Review (2)');
    const figures = await texts(app, '.today-view__stat-value');
    assert.deepEqual(figures, ['2', '4', '2']);
    assert.equal((await texts(app, '.today-view__focus-item--empty')).length, 3);
    await snap(app, 'today');

    await showView(app, 'inbox');
    await waitShown(app, '3 items');
    await snap(app, 'inbox');

    await showView(app, 'projects');
    await waitShown(app, 'Norvu Launch');
    assert.deepEqual(await texts(app, '.gtd-filter'), ['All (3)', 'Active (3)', 'Done (0)']);
    await snap(app, 'projects');

    await showView(app, 'tasks');
    await waitShown(app, 'Active (6)');
    await snap(app, 'tasks');

    await click(app, 'Write a blog post on AI and productivity');
    await waitShown(app, "Today's Focus");
    // the samples' projects have no folder in this vault: not offered
    const options = await texts(app, '#item-project option');
    assert.deepEqual(options, ['No Project']);
    await snap(app, 'detail');
  } finally {
    await app.close();
  }
});

test('a capture moves between the folders under its name as it is clarified, done and filed into a project', async () => {
  const { app, vault } = await openVault();
  try {
    await showView(app, 'inbox');
    const capture = await app.driver.findElement(By.css('.inbox-view__capture-input'));
    await capture.sendKeys('Buy milk #errands #home', Key.ENTER);
    await waitFiles(app, vault, ['_system/inbox/buy-milk.md'], 'the capture was not filed');
    const text = readFileSync(path.join(vault, '_system/inbox/buy-milk.md'), 'utf8');
    assert.match(text, /\ntitle: Buy milk\nstatus: inbox\n/);
    assert.match(text, /\ntags:\n {2}- errands\n {2}- home\n/);
    // the samples stay beside it until the next view show reads the vault
    await waitShown(app, '4 items');
    await showView(app, 'today');
    await showView(app, 'inbox');
    await waitShown(app, '1 items');

    // the same title again: a second file, not a replaced one
    await app.driver.findElement(By.css('.inbox-view__capture-input')).sendKeys('Buy milk', Key.ENTER);
    await waitFiles(app, vault, ['_system/inbox/buy-milk-2.md', '_system/inbox/buy-milk.md'], 'two captures, one file');
    await waitShown(app, '2 items');

    const act = (title) =>
      clickRevealed(
        app.driver,
        () => app.driver.findElement(By.xpath('//div[contains(@class,"inbox-view__item")][.//span[normalize-space(.)="#errands"]]')),
        `button[title="${title}"]`,
      );
    await act('Needs clarification');
    await waitShown(app, 'Needs Clarification (1)');
    assert.match(readFileSync(path.join(vault, '_system/inbox/buy-milk.md'), 'utf8'), /\nstatus: clarify\n/);
    await act('Ready to work on');
    await waitFiles(app, vault, ['_system/inbox/buy-milk-2.md', '_system/today/buy-milk.md'], 'ready did not move the file');

    await showView(app, 'tasks');
    const row = await app.driver.wait(until.elementLocated(By.xpath('//div[contains(@class,"tasks-view__item")][.//span[normalize-space(.)="#errands"]]')), 10000);
    await clickShown(app, await row.findElement(By.css('.tasks-view__check')));
    await waitFiles(app, vault, ['_system/archive/buy-milk.md', '_system/inbox/buy-milk-2.md'], 'done did not archive it');

    await showView(app, 'projects');
    await click(app, 'New Project');
    await app.driver.findElement(By.css('#new-project-title')).sendKeys('Kitchen');
    await click(app, 'Create Project');
    await waitShown(app, 'Kitchen');
    const projectFile = filesBelow(vault).find((f) => f.startsWith('projects/'));
    assert.match(projectFile, /^projects\/proj-\d+-[a-z0-9]+\/project\.md$/);
    const projectId = projectFile.split('/')[1];

    await showView(app, 'tasks');
    await click(app, 'All (2)');
    await clickShown(app, await app.driver.findElement(By.css('.tasks-view__item--done')));
    await waitShown(app, 'File: buy-milk.md');
    await app.driver.findElement(By.css(`#item-project option[value="${projectId}"]`)).click();
    await snap(app, 'detail-project');
    await click(app, 'Save');
    await waitFiles(
      app,
      vault,
      ['_system/inbox/buy-milk-2.md', `projects/${projectId}/buy-milk.md`, `projects/${projectId}/project.md`],
      'the project choice did not move the file',
    );
    assert.match(readFileSync(path.join(vault, `projects/${projectId}/buy-milk.md`), 'utf8'), new RegExp(`\nprojectId: ${projectId}\n`));
    await showView(app, 'projects');
    await waitShown(app, '1/1 tasks');
  } finally {
    await app.close();
  }
});

test('the focus holds three tasks; marking one done frees its place', async () => {
  const files = {};
  for (const n of [1, 2, 3, 4]) {
    files[`_system/today/t${n}.md`] = task({ id: `item-${n}`, type: 'task', title: `Task ${n}`, status: 'ready', isToday: 'false' });
  }
  const { app, vault } = await openVault({ files });
  try {
    await waitShown(app, 'In Progress');
    for (const n of [1, 2, 3]) {
      await app.driver.findElement(By.css('.today-view__focus-item--empty')).click();
      await waitShown(app, 'Add to Focus');
      assert.equal((await texts(app, '.today-view__add-option')).length, 5 - n);
      await click(app, `Task ${n}`);
      await waitFor(app, async () => /isToday: true/.test(readFileSync(path.join(vault, `_system/today/t${n}.md`), 'utf8')), 'today flag not saved');
    }
    assert.equal((await texts(app, '.today-view__focus-item--empty')).length, 0);
    assert.deepEqual(await texts(app, '.today-view__focus-title'), ['Task 1', 'Task 2', 'Task 3']);
    await snap(app, 'today-focus');

    const first = (await app.driver.findElements(By.css('.today-view__focus-item')))[0];
    await first.findElement(By.css('button[title="Mark as done"]')).click();
    await waitFiles(
      app,
      vault,
      ['_system/archive/t1.md', '_system/today/t2.md', '_system/today/t3.md', '_system/today/t4.md'],
      'done did not move the file',
    );
    assert.deepEqual(await texts(app, '.today-view__focus-title'), ['Task 2', 'Task 3']);
    await app.driver.findElement(By.css('.today-view__focus-item--empty')).click();
    assert.deepEqual(await texts(app, '.today-view__add-option'), ['Task 4ready']);
  } finally {
    await app.close();
  }
});

test('files whose id or project id would leave the vault are skipped and nothing outside changes', async () => {
  const evil = task({ id: '../x', type: 'task', title: 'Escape', status: 'ready' });
  const evilProject = task({ id: 'item-9', type: 'task', title: 'Climb', status: 'ready', projectId: '../../outside' });
  const good = task({ id: 'item-1', type: 'task', title: 'Honest', status: 'inbox' });
  const { app, vault, space } = await openVault({
    files: { '_system/today/evil.md': evil, '_system/today/climb.md': evilProject, '_system/inbox/honest.md': good },
  });
  try {
    const outside = () => readdirSync(space).sort();
    const before = outside();
    await showView(app, 'tasks');
    await click(app, 'All (1)');
    assert.deepEqual(await texts(app, '.tasks-view__item-title'), ['Honest']);
    await clickShown(app, await app.driver.findElement(By.css('.tasks-view__check')));
    await waitFiles(
      app,
      vault,
      ['_system/archive/honest.md', '_system/today/climb.md', '_system/today/evil.md'],
      'the honest task did not move',
    );
    assert.equal(readFileSync(path.join(vault, '_system/today/evil.md'), 'utf8'), evil);
    assert.equal(readFileSync(path.join(vault, '_system/today/climb.md'), 'utf8'), evilProject);
    assert.deepEqual(outside(), before);
    assert.equal(existsSync(path.join(vault, '_system', 'x.md')), false);
  } finally {
    await app.close();
  }
});

test('"Run with Claude" sends the exact task text to the tool and marks the task executing', async () => {
  const fix = task(
    { id: 'item-1', type: 'task', title: 'Fix login', status: 'ready', priority: 'high', tags: '[auth, urgent]' },
    'Users cannot sign in',
  );
  const { app, vault, log } = await openVault({ files: { '_system/today/fix-login.md': fix } });
  try {
    await showView(app, 'tasks');
    const row = await app.driver.wait(until.elementLocated(By.css('.tasks-view__item')), 10000);
    await clickShown(app, await row.findElement(By.css('button[title="Run with Claude"]')));
    const stdin = `${log}.stdin`;
    await waitFor(app, () => existsSync(stdin) && readFileSync(stdin, 'utf8').includes('\n'), 'the tool never got the task');
    const sent = readFileSync(stdin, 'utf8').trim().split('\n').map((l) => JSON.parse(l).message.content[0].text);
    assert.deepEqual(sent, [
      `Working directory: ${vault}\n\nExecute this task: **Fix login**\n\nDetails:\nUsers cannot sign in\n\nTags: auth, urgent`,
    ]);
    await waitFor(
      app,
      () => /\nstatus: executing\n/.test(readFileSync(path.join(vault, '_system/today/fix-login.md'), 'utf8')),
      'the task was not marked executing',
    );
    await app.driver.wait(until.elementLocated(By.css('.tasks-view__running')), 10000);
    assert.equal((await app.driver.findElements(By.css('button[title="Run with Claude"]'))).length, 0);
    await snap(app, 'tasks-running');
  } finally {
    await app.close();
  }
});
