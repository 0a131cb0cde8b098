// The vault views in the real window: the tree over a real vault, the code
// editor, the tree's file actions on disk, and no load outside our schemes.
import { test, before, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, unlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { launchApp, makeDirs } from './lib/app.mjs';
import { plainSettings, signIn } from './lib/user.mjs';
import { pollUntil } from './lib/poll.mjs';

const SHOTS = process.env.NORVU_SHOTS_DIR;

let app;
let vault;
let loadedAtStart;

function makeVault(root) {
  const v = path.join(root, 'Field Notes');
  mkdirSync(path.join(v, 'zeta', 'inner'), { recursive: true });
  mkdirSync(path.join(v, 'Alpha'));
  mkdirSync(path.join(v, '.hidden'));
  writeFileSync(path.join(v, 'b.md'), '# Second\n\nSome text.\n');
  writeFileSync(path.join(v, 'A.md'), '# Field notes\n\n- [x] 笔记 one\n- [ ] two\n\nA [link](other.md).\n');
  writeFileSync(path.join(v, 'plain.txt'), 'plain text\n');
  writeFileSync(path.join(v, 'other.txt'), 'other text\n');
  writeFileSync(path.join(v, 'data.json'), '{\n  "ok": true\n}\n');
  writeFileSync(path.join(v, 'blob.bin'), Buffer.from([0xff, 0xfe, 0x00, 0x80, 0x81]));
  writeFileSync(path.join(v, 'zeta', 'z.md'), 'zeta note\n');
  writeFileSync(path.join(v, 'zeta', 'inner', 'deep.md'), 'deep\n');
  writeFileSync(path.join(v, 'Alpha', 'one.md'), 'one\n');
  return v;
}

before(async () => {
  const dirs = await makeDirs();
  signIn(dirs.home);
  vault = makeVault(dirs.root);
  app = await launchApp({ dirs, fakeClaude: true, dialogs: true, settings: plainSettings(vault) });
  // the first screen, settled, before any test shows the tree
  await app.driver.wait(until.elementLocated(By.css('.today-view')), 20000, 'the first screen never showed');
  await app.quiet();
  loadedAtStart = readFileSync(path.join(app.dirs.root, 'resources.log'), 'utf8');
});

// The tests share one app: each starts with no file open, no menu or form,
// no dialog waiting and no answer left over, on the Files view.
beforeEach(async () => {
  app.dialogs.settle();
  try {
    await app.driver.switchTo().alert().dismiss();
  } catch {
    // no prompt open
  }
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await showView('files');
  await app.driver.wait(until.elementLocated(By.css('.files-view')), 10000, 'the Files view never showed');
  if ((await css('button[title="Close file"]')).length === 0) return;
  const before = app.dialogs.asked().length;
  await one('button[title="Close file"]').click();
  // edits left behind are discarded
  await waitFor(async () => {
    if ((await css('.protyle__empty')).length > 0) return true;
    if (app.dialogs.asked().length > before) {
      app.dialogs.answer('confirm', true);
      await waitFor(async () => (await css('.protyle__empty')).length > 0, 'the file never closed');
      return true;
    }
    return false;
  }, 'the open file never closed');
});

after(async () => {
  await app?.close();
});

// --- helpers ------------------------------------------------------------------

const css = (selector) => app.driver.findElements(By.css(selector));
const one = (selector) => app.driver.findElement(By.css(selector));

const waitFor = (fn, message, timeout = 10000) => pollUntil(app, fn, message, { timeout, shot: 'tree-editor' });

async function showView(id) {
  await one(`.sidebar__item[data-view="${id}"]`).click();
}

/** The tree's rows, top to bottom, as their paths relative to the vault. */
async function rows() {
  return app.driver.executeScript(
    `return [...document.querySelectorAll('.tree-node')]
       .map((r) => [r.getBoundingClientRect().top, r.dataset.nodePath])
       .sort((a, b) => a[0] - b[0]).map((r) => r[1].slice(arguments[0].length + 1));`,
    vault,
  );
}

async function waitRows(predicate, message) {
  return waitFor(async () => {
    const r = await rows();
    return predicate(r) ? r : false;
  }, message);
}

async function row(rel) {
  return one(`.tree-node[data-node-path="${path.join(vault, rel)}"] .tree-node__content`);
}

// The tree is rebuilt on every reload (a watcher event, window focus), so a
// row found a moment ago may be gone: find and click it again until it works.
async function clickRow(rel) {
  await waitFor(async () => {
    await (await row(rel)).click();
    return true;
  }, `row ${rel} could not be clicked`);
}

async function headerStatus() {
  const s = await css('.protyle__header-status');
  return s.length ? s[0].getText() : null;
}

async function editorText() {
  return app.driver.executeScript(
    `const m = document.querySelector('.monaco-editor .view-lines');
     return m ? m.innerText.replace(/\\u00a0/g, ' ') : null;`,
  );
}

// The one editor on screen holds this file's model (an editor of the file
// shown before may still be there for a moment) and has drawn its text (the
// files opened here are not empty).
async function openInEditor(rel) {
  await clickRow(rel);
  await waitFor(
    async () =>
      (await headerTitle()) === path.basename(rel) &&
      app.driver.executeScript(
        `const eds = document.querySelectorAll('.monaco-editor');
         const lines = eds.length === 1 && eds[0].querySelector('.view-lines');
         if (!lines || lines.innerText.trim() === '') return false;
         const uri = eds[0].getAttribute('data-uri');
         return !!uri && decodeURIComponent(new URL(uri).pathname) === arguments[0];`,
        path.join(vault, rel),
      ),
    `editor for ${rel} never showed`,
    20000,
  );
}

// Key presses as a user makes them, at the start of the text: WebDriver's
// element typing rewrites the editor's hidden textarea instead. Lower case
// only: the driver under Xvfb types capitals without Shift.
async function typeInEditor(text) {
  await waitFor(
    () =>
      app.driver.executeScript(`const t = document.querySelector('.monaco-editor textarea');
        t?.focus(); return !!t && document.activeElement === t;`),
    'the editor never took the focus',
  );
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).sendKeys(text).perform();
}

async function pressSave() {
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
}

async function snap(name) {
  await app.quiet();
  const file = await app.screenshot(`tree-editor-${name}`);
  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    copyFileSync(file, path.join(SHOTS, `${name}.png`));
  }
}

// --- tests --------------------------------------------------------------------

test('the tree lists the vault folders first, a click expands a folder, a file opens in the editor and saves', async () => {
  assert.doesNotMatch(loadedAtStart, /CodeEditor-|FileTree-|\.worker-/, 'start-up loaded the tree or the editor');
  await showView('files');
  const top = await waitRows((r) => r.length >= 7, 'the tree never listed the vault');
  assert.deepEqual(top, ['Alpha', 'zeta', 'A.md', 'b.md', 'blob.bin', 'data.json', 'other.txt', 'plain.txt']);

  await clickRow('zeta');
  await waitRows((r) => r.includes('zeta/z.md'), 'zeta never expanded');
  assert.deepEqual((await rows()).slice(1, 4), ['zeta', 'zeta/inner', 'zeta/z.md']);

  await openInEditor('plain.txt');
  await waitFor(async () => (await headerStatus()) === 'Saved', 'plain.txt never showed Saved');
  assert.match(await editorText(), /plain text/);
  await typeInEditor('more ');
  await waitFor(async () => (await headerStatus()) === 'Modified', 'typing never marked the file Modified');
  await pressSave();
  await waitFor(async () => (await headerStatus()) === 'Saved', 'Ctrl+S never showed Saved');
  assert.match(readFileSync(path.join(vault, 'plain.txt'), 'utf8'), /more /);
});

async function clickEdit() {
  await (await one('.toggle-btn[title="Edit mode"]')).click();
  await waitFor(async () => (await css('.monaco-editor .view-lines')).length > 0, 'the editor never showed', 20000);
}

// textContent: in a narrow pane the title may be squeezed to no width at all.
async function headerTitle() {
  return app.driver.executeScript(`return document.querySelector('.protyle__header-title')?.textContent ?? null`);
}

async function textOf(selector) {
  return app.driver.executeScript(`return document.querySelector(arguments[0])?.textContent ?? null`, selector);
}

// Waits for a dialog of `kind` to be asked after `count` earlier ones; returns its arguments.
async function askedAfter(count, kind) {
  return waitFor(async () => {
    const asked = app.dialogs.asked().slice(count).find((d) => d.kind === kind);
    return asked ? asked.args : false;
  }, `no ${kind} dialog was asked`);
}

// The editor keeps one instance while text files follow each other; a file
// shown without it (markdown preview) unmounts it, and the next mount finds
// whatever models were left behind.
test('discarded edits never come back: reopening a file shows its real text and saves that', async () => {
  await openInEditor('other.txt');
  await typeInEditor('discarded ');
  await waitFor(async () => (await headerStatus()) === 'Modified', 'typing never marked other.txt Modified');

  const before = app.dialogs.asked().length;
  app.dialogs.answer('confirm', true);
  await clickRow('plain.txt');
  await askedAfter(before, 'confirm');
  await waitFor(async () => (await headerTitle()) === 'plain.txt', 'plain.txt never opened');
  await openFileRow('b.md');

  await openInEditor('other.txt');
  // the last character drawn means the whole text is
  const shown = await waitFor(async () => {
    const text = await editorText();
    return /text/.test(text ?? '') && text;
  }, 'the editor never drew other.txt');
  assert.doesNotMatch(shown, /discarded/);
  assert.match(shown, /^other text/);
  assert.equal(await headerStatus(), 'Saved');

  await typeInEditor('k');
  await waitFor(async () => (await headerStatus()) === 'Modified', 'typing never marked other.txt Modified');
  await pressSave();
  await waitFor(async () => (await headerStatus()) === 'Saved', 'Ctrl+S never showed Saved');
  assert.equal(readFileSync(path.join(vault, 'other.txt'), 'utf8'), 'kother text\n');
});

test('the JSON worker answers: a syntax error gets a marker', async () => {
  await openInEditor('data.json');
  await typeInEditor('oops ');
  await waitFor(async () => (await css('.monaco-editor .squiggly-error')).length > 0, 'no error marker from the JSON worker', 20000);
  const before = app.dialogs.asked().length;
  app.dialogs.answer('confirm', true);
  await app.driver.findElement(By.css('button[title="Close file"]')).click();
  await askedAfter(before, 'confirm');
  await waitFor(async () => (await css('.protyle__empty')).length > 0, 'the file never closed');
  assert.equal(readFileSync(path.join(vault, 'data.json'), 'utf8'), '{\n  "ok": true\n}\n');
});

// The swatches are held back until the file's first frame is drawn: they must
// still come, for the first file the editor shows and for the next one.
test('colour swatches show in each file opened', async () => {
  writeFileSync(path.join(vault, 'tint.css'), 'a { color: #ff0000; }\n');
  writeFileSync(path.join(vault, 'shade.css'), 'b { color: #00ff00; }\n');
  const swatchIn = (expected) => async () =>
    (await editorText())?.includes(expected) && (await css('.monaco-editor .colorpicker-color-decoration')).length > 0;
  await waitRows((r) => r.includes('tint.css') && r.includes('shade.css'), 'the css files never showed', 5000);
  await openInEditor('tint.css');
  await waitFor(swatchIn('#ff0000'), 'no colour swatch in the first file', 20000);
  await clickRow('shade.css');
  await waitFor(swatchIn('#00ff00'), 'no colour swatch in the next file', 20000);
  await snap('editor-colour-swatch');
  await one('button[title="Close file"]').click();
  await waitFor(async () => (await css('.protyle__empty')).length > 0, 'the file never closed');
  unlinkSync(path.join(vault, 'tint.css'));
  unlinkSync(path.join(vault, 'shade.css'));
  await waitRows((r) => !r.includes('tint.css') && !r.includes('shade.css'), 'the css files never went', 5000);
});

test('a file that is not UTF-8 shows the file-error panel', async () => {
  await clickRow('blob.bin');
  await waitFor(async () => (await css('.file-error')).length > 0, 'no file-error panel');
  const text = await one('.file-error').getText();
  assert.match(text, /Preview Not Available/);
  assert.match(text, /This file cannot be previewed because it is a binary \(non-text\) file\./);
  assert.match(text, /Ask AI to identify this file/);
});

test('typing "again" into the editor stays in the editor', async () => {
  await openInEditor('plain.txt');
  await typeInEditor('again legal things ');
  await waitFor(async () => /again legal things/.test(await editorText()), 'the text never reached the editor');
  assert.equal((await css('.files-view')).length, 1, 'the view switched while typing');
  await pressSave();
  await waitFor(async () => (await headerStatus()) === 'Saved', 'Ctrl+S never showed Saved');
  assert.match(readFileSync(path.join(vault, 'plain.txt'), 'utf8'), /^again legal things /);
});

async function openFileRow(rel) {
  await clickRow(rel);
  await waitFor(async () => (await headerTitle()) === path.basename(rel), `${rel} never opened`);
}

async function contextMenuOn(rel) {
  await waitFor(async () => {
    if (rel === null) {
      // empty space below the rows
      await app.driver.actions().move({ origin: await one('.tree-container'), x: 0, y: 250 }).contextClick().perform();
    } else {
      await app.driver.actions().contextClick(await row(rel)).perform();
    }
    return (await css('.context-menu')).length > 0;
  }, `no context menu for ${rel}`);
  return app.driver.executeScript(`return [...document.querySelectorAll('.context-menu__item')].map((b) => b.textContent)`);
}

async function chooseMenu(label) {
  const items = await css('.context-menu__item');
  for (const item of items) if ((await item.getText()) === label) return item.click();
  throw new Error(`no menu item ${label}`);
}

async function answerPrompt(text) {
  await app.driver.wait(async () => {
    try {
      await app.driver.switchTo().alert();
      return true;
    } catch {
      return false;
    }
  }, 10000, 'no prompt');
  const prompt = await app.driver.switchTo().alert();
  assert.equal(await prompt.getText(), 'Enter file name:');
  await prompt.sendKeys(text);
  await prompt.accept();
}

test('the context menu: rows get all four items, empty space only the two for the vault; Escape closes it', async () => {
  assert.deepEqual(await contextMenuOn('b.md'), ['New File', 'New Folder', 'Rename', 'Delete']);
  await snap('context-menu-light');
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor(async () => (await css('.context-menu')).length === 0, 'Escape never closed the menu');
  assert.deepEqual(await contextMenuOn(null), ['New File', 'New Folder']);
  await (await one('.protyle')).click();
  await waitFor(async () => (await css('.context-menu')).length === 0, 'a press outside never closed the menu');
});

test('New File asks for a name, creates it in the target folder and opens it; an existing name is alerted', async () => {
  // a folder opened earlier stays open
  if ((await css(`.tree-node[data-node-path="${path.join(vault, 'zeta', 'z.md')}"]`)).length === 0) await clickRow('zeta');
  await openFileRow('zeta/z.md');
  await (await one('button[title="新建文件"]')).click();
  await answerPrompt('fresh.md');
  await waitFor(async () => existsSync(path.join(vault, 'zeta', 'fresh.md')), 'zeta/fresh.md never created');
  await waitFor(async () => (await headerTitle()) === 'fresh.md', 'fresh.md never opened');

  const before = app.dialogs.asked().length;
  app.dialogs.answer('message', null);
  await contextMenuOn('b.md');
  await chooseMenu('New File');
  await answerPrompt('b.md');
  const alerted = await askedAfter(before, 'message');
  assert.equal(alerted.message, 'Failed to create: File already exists');
});

test('New Folder checks the name in order and creates the folder', async () => {
  await contextMenuOn(null);
  await chooseMenu('New Folder');
  await waitFor(async () => (await css('.new-folder-form__input')).length > 0, 'no form');
  assert.equal(await textOf('.new-folder-form__hint'), '在 "Field Notes" 中新建文件夹');
  const input = await one('.new-folder-form__input');
  const error = () => textOf('.new-folder-form__error');
  const cases = [
    ['   ', '文件夹名不能为空'],
    ['a/b', '文件夹名不能包含 / 字符'],
    ['..', '".." 不是有效的文件夹名'],
    ['alpha', '"alpha" 已存在，请使用其他名称'],
  ];
  for (const [name, message] of cases) {
    await input.clear();
    await input.sendKeys(name, Key.ENTER);
    assert.equal(await error(), message, `for ${JSON.stringify(name)}`);
  }
  await snap('new-folder-error-light');
  await input.sendKeys('x');
  assert.equal(await error(), null, 'typing did not clear the error');
  await input.clear();
  await input.sendKeys('gamma', Key.ENTER);
  await waitFor(async () => (await css('.new-folder-form')).length === 0, 'the form never closed');
  assert.ok(existsSync(path.join(vault, 'gamma')));
  await waitRows((r) => r.includes('gamma'), 'gamma never showed in the tree');
  assert.equal(existsSync(path.join(vault, 'alpha')), false);
});

test('rename refuses a sibling name, renames on disk, and the open file follows it', async () => {
  await openFileRow('other.txt');
  let before = app.dialogs.asked().length;
  app.dialogs.answer('message', null);
  await contextMenuOn('other.txt');
  await chooseMenu('Rename');
  const input = await waitFor(async () => (await css('.tree-node__input'))[0], 'no rename input');
  const selected = await app.driver.executeScript(
    'const i = document.querySelector(".tree-node__input"); return i.value.slice(i.selectionStart, i.selectionEnd)',
  );
  assert.equal(selected, 'other');
  await input.sendKeys('plain', Key.ENTER);
  assert.equal((await askedAfter(before, 'message')).message, '"plain.txt" 已存在，请使用其他名称');
  assert.equal(readFileSync(path.join(vault, 'plain.txt'), 'utf8').includes('plain text'), true);
  assert.ok(existsSync(path.join(vault, 'other.txt')));

  await waitRows((r) => r.includes('other.txt'), 'other.txt gone from the tree');
  await contextMenuOn('other.txt');
  await chooseMenu('Rename');
  const again = await waitFor(async () => (await css('.tree-node__input'))[0], 'no rename input');
  await again.sendKeys('renamed', Key.ENTER);
  await waitFor(async () => existsSync(path.join(vault, 'renamed.txt')), 'renamed.txt never appeared');
  assert.equal(existsSync(path.join(vault, 'other.txt')), false);
  await waitFor(async () => (await headerTitle()) === 'renamed.txt', 'the open file did not follow the rename');

  await openInEditor('renamed.txt');
  await typeInEditor('r');
  await pressSave();
  await waitFor(async () => readFileSync(path.join(vault, 'renamed.txt'), 'utf8') === 'rkother text\n', 'save did not write the new path');
  assert.equal(existsSync(path.join(vault, 'other.txt')), false, 'saving re-created the old path');
});

test('delete asks first: Cancel keeps the file, Delete removes it and closes it', async () => {
  await openFileRow('renamed.txt');
  let before = app.dialogs.asked().length;
  app.dialogs.answer('confirm', false);
  await contextMenuOn('renamed.txt');
  await chooseMenu('Delete');
  const asked = await askedAfter(before, 'confirm');
  assert.deepEqual(
    { message: asked.message, title: asked.title, kind: asked.kind, ok: asked.okButtonLabel, cancel: asked.cancelButtonLabel },
    { message: 'Delete file "renamed.txt"?', title: 'Confirm Delete', kind: 'warning', ok: 'Delete', cancel: 'Cancel' },
  );

  // the next question comes after whatever the cancelled one led to: the file is still there
  before = app.dialogs.asked().length;
  await contextMenuOn('renamed.txt');
  await chooseMenu('Delete');
  await askedAfter(before, 'confirm');
  assert.ok(existsSync(path.join(vault, 'renamed.txt')), 'Cancel deleted the file');
  assert.equal(await headerTitle(), 'renamed.txt');
  app.dialogs.answer('confirm', true);
  await waitFor(async () => !existsSync(path.join(vault, 'renamed.txt')), 'renamed.txt was not deleted');
  await waitFor(async () => (await css('.protyle__empty')).length > 0, 'the deleted file stayed open');

  before = app.dialogs.asked().length;
  app.dialogs.answer('confirm', true);
  await contextMenuOn('gamma');
  await chooseMenu('Delete');
  assert.equal((await askedAfter(before, 'confirm')).message, 'Delete folder "gamma" and all its contents?');
  await waitFor(async () => !existsSync(path.join(vault, 'gamma')), 'gamma was not deleted');
});

test('a file another process creates shows up in the tree', async () => {
  const t0 = Date.now();
  writeFileSync(path.join(vault, 'from-outside.md'), 'hello\n');
  await waitRows((r) => r.includes('from-outside.md'), 'the new file never showed', 5000);
  console.log(`a file created on disk showed in the tree after ${Date.now() - t0} ms`);
});

test('screenshots of Notes and Files in both themes', async () => {
  await openFileRow('A.md');
  await clickEdit();
  await snap('files-markdown-light');
  await showView('notes');
  await waitRows((r) => r.length > 0, 'Notes showed no tree');
  await snap('notes-light');
  await showView('settings');
  for (let i = 0; i < 2; i++) await (await app.driver.findElement(By.xpath('//button[normalize-space(.)="Cycle Theme"]'))).click();
  await showView('notes');
  await waitRows((r) => r.length > 0, 'Notes showed no tree');
  await snap('notes-dark');
  await showView('files');
  await openFileRow('b.md');
  await clickEdit();
  await snap('files-markdown-dark');
  assert.deepEqual(await contextMenuOn('b.md'), ['New File', 'New Folder', 'Rename', 'Delete']);
  await snap('context-menu-dark');
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await (await one('button[title="新建文件夹"]')).click();
  const input = await waitFor(async () => (await css('.new-folder-form__input'))[0], 'no form');
  await input.sendKeys('a/b', Key.ENTER);
  await snap('new-folder-error-dark');
});

test('nothing the page loaded left our own schemes', async () => {
  const log = readFileSync(path.join(app.dirs.root, 'resources.log'), 'utf8').split('\n').filter(Boolean);
  assert.ok(log.some((u) => u.startsWith('norvu-app://localhost/assets/CodeEditor-')), 'the editor chunk was not seen loading');
  const outside = log.filter((u) => !/^(norvu-app|norvu-asset):\/\//.test(u) && !/^(about|data|blob):/.test(u));
  assert.deepEqual(outside, []);
});
