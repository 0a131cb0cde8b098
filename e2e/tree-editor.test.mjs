// The vault views in the real window: the tree over a real vault, the code
// editor, the tree's file actions on disk, and no load outside our schemes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { launchApp, makeDirs } from './lib/app.mjs';
import { plainSettings, settleMs, signIn } from './lib/user.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const SHOTS = process.env.NORVU_SHOTS_DIR;

let app;
let vault;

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
  await sleep(settleMs);
});

after(async () => {
  await app?.close();
});

// --- helpers ------------------------------------------------------------------

const css = (selector) => app.driver.findElements(By.css(selector));
const one = (selector) => app.driver.findElement(By.css(selector));

async function waitFor(fn, message, timeout = 10000) {
  let last;
  try {
    await app.driver.wait(async () => (last = await fn()), timeout);
  } catch {
    throw new Error(`${message} (last: ${JSON.stringify(last)})`);
  }
  return last;
}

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

async function clickRow(rel) {
  await waitRows((r) => r.includes(rel), `row ${rel} never showed`);
  await (await row(rel)).click();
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

async function openInEditor(rel) {
  await clickRow(rel);
  await waitFor(async () => (await css('.monaco-editor .view-lines')).length > 0, `editor for ${rel} never showed`, 20000);
}

async function typeInEditor(text) {
  const area = await one('.monaco-editor textarea');
  await area.sendKeys(text);
}

async function pressSave() {
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
}

async function snap(name) {
  await sleep(400);
  const file = await app.screenshot(`tree-editor-${name}`);
  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    copyFileSync(file, path.join(SHOTS, `${name}.png`));
  }
}

// --- tests --------------------------------------------------------------------

test('the tree lists the vault folders first, a click expands a folder, a file opens in the editor and saves', async () => {
  await showView('files');
  const top = await waitRows((r) => r.length >= 7, 'the tree never listed the vault');
  assert.deepEqual(top, ['Alpha', 'zeta', 'A.md', 'b.md', 'blob.bin', 'data.json', 'other.txt', 'plain.txt']);

  await clickRow('zeta');
  await waitRows((r) => r.includes('zeta/z.md'), 'zeta never expanded');
  assert.deepEqual((await rows()).slice(1, 4), ['zeta', 'zeta/inner', 'zeta/z.md']);

  await openInEditor('plain.txt');
  assert.equal(await headerStatus(), 'Saved');
  assert.match(await editorText(), /plain text/);
  await typeInEditor('more ');
  await waitFor(async () => (await headerStatus()) === 'Modified', 'typing never marked the file Modified');
  await pressSave();
  await waitFor(async () => (await headerStatus()) === 'Saved', 'Ctrl+S never showed Saved');
  assert.match(readFileSync(path.join(vault, 'plain.txt'), 'utf8'), /more /);
});
