// The open file against the disk in the real window: outside writes followed or
// asked about, uploads that replace a file, web links in notes and canvas cards,
// the header's file name, and the tree's open folders and keyboard focus.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readFileSync, renameSync, unlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { launchApp, makeDirs } from './lib/app.mjs';
import { plainSettings, signIn } from './lib/user.mjs';
import { pollUntil } from './lib/poll.mjs';

const SHOTS = process.env.NORVU_SHOTS_DIR;

let app;
let vault;
let outside;

function makeVault(root) {
  const v = path.join(root, 'Disk Notes');
  mkdirSync(path.join(v, 'sub'), { recursive: true });
  writeFileSync(path.join(v, 'shared.txt'), 'first line\n');
  writeFileSync(path.join(v, 'race.txt'), 'race start\n');
  writeFileSync(path.join(v, 'links.md'), '# Links\n\n[web](https://example.com/page) and [mail](mailto:me@example.com)\n');
  writeFileSync(
    path.join(v, 'board.canvas'),
    JSON.stringify({
      nodes: [{ id: 't', type: 'text', x: 0, y: 0, width: 320, height: 160, text: 'A [card link](https://example.org/card)' }],
      edges: [],
    }),
  );
  writeFileSync(path.join(v, 'up.md'), '# Before upload\n');
  writeFileSync(path.join(v, '.env'), 'KEY=vault\n');
  for (const name of ['gone.txt', 'moved.txt', 'bytes.txt', 'quick.txt']) writeFileSync(path.join(v, name), `${name} start\n`);
  writeFileSync(path.join(v, 'sub', 'inner.txt'), 'inner text\n');
  writeFileSync(path.join(v, 'sub', 'second.txt'), 'second\n');
  return v;
}

before(async () => {
  const dirs = await makeDirs();
  signIn(dirs.home);
  vault = makeVault(dirs.root);
  outside = path.join(dirs.root, 'outside');
  mkdirSync(outside);
  app = await launchApp({ dirs, fakeClaude: true, dialogs: true, settings: plainSettings(vault) });
  await waitFor(async () => {
    await one('.sidebar__item[data-view="files"]').click();
    return true;
  }, 'the sidebar never showed', 20000);
  await waitFor(async () => (await css('.tree-node')).length > 0, 'the tree never listed the vault', 20000);
});

after(async () => {
  await app?.close();
});

// --- helpers ------------------------------------------------------------------

const css = (selector) => app.driver.findElements(By.css(selector));
const one = (selector) => app.driver.findElement(By.css(selector));

const waitFor = (fn, message, timeout = 15000) => pollUntil(app, fn, message, { timeout, shot: 'editor-disk' });

const rowSelector = (rel) => `.tree-node[data-node-path="${path.join(vault, rel)}"] .tree-node__content`;

async function clickRow(rel) {
  await waitFor(async () => {
    await (await one(rowSelector(rel))).click();
    return true;
  }, `row ${rel} could not be clicked`);
}

const script = (body, ...args) => app.driver.executeScript(body, ...args);
const headerTitle = () => script(`return document.querySelector('.protyle__header-title')?.textContent ?? null`);
const headerStatus = () => script(`return document.querySelector('.protyle__header-status')?.textContent ?? null`);
const editorText = () =>
  script(`const m = document.querySelector('.monaco-editor .view-lines');
    return m ? m.innerText.replace(/\\u00a0/g, ' ') : null;`);

async function openInEditor(rel) {
  await clickRow(rel);
  await waitFor(async () => (await headerTitle()) === path.basename(rel), `${rel} never opened`);
  await waitFor(async () => (await css('.monaco-editor .view-lines')).length > 0, `editor for ${rel} never showed`, 20000);
}

// Key presses as a user makes them, at the start of the text (lower case only).
async function typeInEditor(text) {
  await (await one('.monaco-editor .view-lines')).click();
  await waitFor(
    () => script(`return document.activeElement === document.querySelector('.monaco-editor textarea')`),
    'the editor never took the focus',
  );
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).sendKeys(text).perform();
}

async function pressSave() {
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
}

// Waits for a dialog of `kind` asked after `count` earlier ones; returns its arguments.
async function askedAfter(count, kind) {
  return waitFor(async () => {
    const asked = app.dialogs.asked().slice(count).find((d) => d.kind === kind);
    return asked ? asked.args : false;
  }, `no ${kind} dialog was asked`);
}

const read = (rel) => readFileSync(path.join(vault, rel), 'utf8');

function openerLines() {
  const log = app.env.NORVU_TEST_OPENER_LOG;
  return existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : [];
}

async function snap(name) {
  const file = await app.screenshot(`editor-disk-${name}`);
  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    copyFileSync(file, path.join(SHOTS, `${name}.png`));
  }
}

// --- tests --------------------------------------------------------------------

test('an outside write to an open file without edits shows in the pane, and a save then keeps it', async () => {
  await openInEditor('shared.txt');
  writeFileSync(path.join(vault, 'shared.txt'), 'first line\nadded outside\n');
  await waitFor(async () => /added outside/.test((await editorText()) ?? ''), 'the pane never showed the outside text');
  assert.equal(await headerStatus(), 'Saved');
  await typeInEditor('typed ');
  await waitFor(async () => (await headerStatus()) === 'Modified', 'typing never marked the file Modified');
  const before = app.dialogs.asked().length;
  await pressSave();
  await waitFor(async () => (await headerStatus()) === 'Saved', 'Ctrl+S never showed Saved');
  assert.equal(read('shared.txt'), 'typed first line\nadded outside\n');
  assert.deepEqual(app.dialogs.asked().slice(before), [], 'a save over its own text asked a question');
});

test('a save over an outside write made during editing asks first: Cancel keeps both texts, Replace writes the edits', async () => {
  await openInEditor('race.txt');
  await typeInEditor('mine ');
  await waitFor(async () => (await headerStatus()) === 'Modified', 'typing never marked race.txt Modified');
  writeFileSync(path.join(vault, 'race.txt'), 'race start\ntheirs\n');
  // the watcher's report reloads the tree; the edits stay as they are
  await waitFor(async () => (await css(rowSelector('race.txt'))).length > 0, 'the tree lost race.txt');

  let before = app.dialogs.asked().length;
  app.dialogs.answer('confirm', false);
  await pressSave();
  const asked = await askedAfter(before, 'confirm');
  assert.deepEqual(
    { message: asked.message, title: asked.title, kind: asked.kind, ok: asked.okButtonLabel, cancel: asked.cancelButtonLabel },
    {
      message: '"race.txt" was changed on disk since it was opened. Replace it with your version?',
      title: 'File Changed on Disk',
      kind: 'warning',
      ok: 'Replace',
      cancel: 'Cancel',
    },
  );
  await waitFor(async () => (await headerStatus()) === 'Modified', 'the edits were dropped after Cancel');
  assert.equal(read('race.txt'), 'race start\ntheirs\n');
  assert.match(await editorText(), /^mine race start/);

  before = app.dialogs.asked().length;
  app.dialogs.answer('confirm', true);
  await pressSave();
  await askedAfter(before, 'confirm');
  await waitFor(async () => (await headerStatus()) === 'Saved', 'Replace never saved');
  assert.equal(read('race.txt'), 'mine race start\n');
});

// Bytes that are no UTF-8 text.
const NOT_TEXT = Buffer.from([0xff, 0xfe, 0x00, 0x81, 0x0a]);

for (const [what, rel, change, untouched, asked] of [
  [
    'deleted',
    'gone.txt',
    () => unlinkSync(path.join(vault, 'gone.txt')),
    () => !existsSync(path.join(vault, 'gone.txt')),
    { title: 'File Missing on Disk', message: '"gone.txt" was deleted or renamed on disk since it was opened. Save your version under this name?' },
  ],
  [
    'renamed',
    'moved.txt',
    () => renameSync(path.join(vault, 'moved.txt'), path.join(vault, 'moved-away.txt')),
    () => !existsSync(path.join(vault, 'moved.txt')) && read('moved-away.txt') === 'moved.txt start\n',
    { title: 'File Missing on Disk', message: '"moved.txt" was deleted or renamed on disk since it was opened. Save your version under this name?' },
  ],
  [
    'rewritten as non-UTF-8',
    'bytes.txt',
    () => writeFileSync(path.join(vault, 'bytes.txt'), NOT_TEXT),
    () => readFileSync(path.join(vault, 'bytes.txt')).equals(NOT_TEXT),
    { title: 'File Changed on Disk', message: '"bytes.txt" was changed on disk since it was opened. Replace it with your version?' },
  ],
]) {
  test(`an open file ${what} outside shows Modified, and a save asks first: No writes nothing and keeps the edits`, async () => {
    await openInEditor(rel);
    await waitFor(async () => (await headerStatus()) === 'Saved', `${rel} never showed Saved`);
    change();
    // the text shown is now on disk nowhere
    await waitFor(async () => (await headerStatus()) === 'Modified', `${rel} still showed Saved`);
    await typeInEditor('mine ');
    await waitFor(async () => /^mine /.test((await editorText()) ?? ''), 'the typing never showed');

    const before = app.dialogs.asked().length;
    app.dialogs.answer('confirm', false);
    await pressSave();
    const got = await askedAfter(before, 'confirm');
    assert.deepEqual({ title: got.title, message: got.message, kind: got.kind }, { ...asked, kind: 'warning' });
    // saves run one after another: a second one asks only once the first has ended
    app.dialogs.answer('confirm', false);
    await pressSave();
    await waitFor(async () => app.dialogs.asked().length === before + 2, 'the second save never asked');
    assert.ok(untouched(), `the disk was written at ${rel}`);
    assert.match(await editorText(), /^mine /);
    assert.equal(await headerStatus(), 'Modified');
    // the next file opened asks to drop these edits
    app.dialogs.answer('confirm', true);
  });
}

test('two saves in quick succession ask nothing about their own writes', async () => {
  await openInEditor('quick.txt');
  await typeInEditor('one ');
  await waitFor(async () => (await headerStatus()) === 'Modified', 'typing never marked quick.txt Modified');
  const before = app.dialogs.asked().length;
  await app.driver
    .actions()
    .keyDown(Key.CONTROL)
    .sendKeys('s')
    .keyUp(Key.CONTROL)
    .sendKeys('two ')
    .keyDown(Key.CONTROL)
    .sendKeys('s')
    .keyUp(Key.CONTROL)
    .perform();
  await waitFor(async () => read('quick.txt') === 'one two quick.txt start\n', 'the second save never reached the disk');
  await waitFor(async () => (await headerStatus()) === 'Saved', 'the saves never showed Saved');
  assert.deepEqual(app.dialogs.asked().slice(before), [], 'a save asked about its own write');
});

test('web and mail links in a note and links in canvas cards go to the system opener', async () => {
  await clickRow('links.md');
  const web = await waitFor(async () => (await css('.markdown-body a'))[0], 'the note showed no link');
  await web.click();
  await waitFor(async () => openerLines().length >= 1, 'the web link never reached the opener');
  await (await css('.markdown-body a'))[1].click();
  await waitFor(async () => openerLines().length >= 2, 'the mail link never reached the opener');

  await clickRow('board.canvas');
  const card = await waitFor(async () => (await css('.canvas-node__text a'))[0], 'the card showed no link');
  await card.click();
  await waitFor(async () => openerLines().length >= 3, 'the card link never reached the opener');
  assert.deepEqual(
    openerLines().map((l) => l.split('\t').pop()),
    ['https://example.com/page', 'mailto:me@example.com', 'https://example.org/card'],
  );
  assert.equal((await app.driver.getAllWindowHandles()).length, 1, 'a link opened a window of the web view');
});

// The header at the window's default size and wider, with the chat panel open.
test("the header shows the open file's name before the language label, in both themes", async () => {
  const title = () =>
    script(`const t = document.querySelector('.protyle__header-title');
      return t && { shown: t.clientWidth, needed: t.scrollWidth, text: t.textContent };`);
  const cycleTheme = async () => {
    await one('.sidebar__item[data-view="settings"]').click();
    await (await app.driver.findElement(By.xpath('//button[normalize-space(.)="Cycle Theme"]'))).click();
    await one('.sidebar__item[data-view="files"]').click();
    await waitFor(async () => (await css('.protyle__header-title')).length > 0, 'the pane came back without a file');
  };
  const sizes = [
    [1200, 800],
    [1600, 900],
  ];
  await clickRow('links.md');
  await waitFor(async () => (await headerTitle()) === 'links.md', 'links.md never opened');
  // the mode starts at auto: light, then dark
  for (const theme of ['light', 'dark']) {
    await cycleTheme();
    for (const rel of ['links.md', 'board.canvas']) {
      await clickRow(rel);
      for (const [width, height] of sizes) {
        await app.driver.manage().window().setRect({ width, height });
        // the page's size read after a drawn frame, the same twice running
        let last = '';
        await waitFor(async () => {
          const size = await app.driver.executeAsyncScript(`const done = arguments[0];
            requestAnimationFrame(() => requestAnimationFrame(() => done(innerWidth + 'x' + innerHeight)));`);
          const settled = size === last && Number(size.split('x')[0]) <= width;
          last = size;
          return settled;
        }, `the window never settled at ${width}`);
        const t = await waitFor(async () => {
          const got = await title();
          return got?.text === rel && got.shown > 0 && got.shown >= got.needed && got;
        }, `the name ${rel} was cut at ${width}×${height} (${theme})`);
        assert.ok(t.shown >= t.needed);
        if (rel === 'links.md') await snap(`header-${theme}-${width}`);
      }
    }
  }
});

test('upload asks before replacing a file of the same name, and the open file follows the new text', async () => {
  await clickRow('up.md');
  await waitFor(async () => /Before upload/.test((await script(`return document.querySelector('.markdown-body')?.textContent ?? ''`)) ?? ''), 'up.md never showed');
  writeFileSync(path.join(outside, 'up.md'), '# After upload\n');
  writeFileSync(path.join(outside, 'fresh.md'), 'fresh\n');

  let before = app.dialogs.asked().length;
  app.dialogs.answer('open', [path.join(outside, 'up.md'), path.join(outside, 'fresh.md')]);
  app.dialogs.answer('confirm', false);
  await one('button[title="上传文件"]').click();
  const asked = await askedAfter(before, 'confirm');
  assert.equal(asked.message, 'A file named "up.md" already exists here. Replace it?');
  await waitFor(async () => existsSync(path.join(vault, 'fresh.md')), 'fresh.md was not copied');
  assert.equal(read('up.md'), '# Before upload\n');

  before = app.dialogs.asked().length;
  app.dialogs.answer('open', [path.join(outside, 'up.md')]);
  app.dialogs.answer('confirm', true);
  await one('button[title="上传文件"]').click();
  await askedAfter(before, 'confirm');
  await waitFor(async () => read('up.md') === '# After upload\n', 'up.md was not replaced');
  await waitFor(
    async () => /After upload/.test(await script(`return document.querySelector('.markdown-body')?.textContent ?? ''`)),
    'the pane kept the replaced text',
  );
});

test('upload asks before replacing a hidden file that the tree does not show', async () => {
  writeFileSync(path.join(outside, '.env'), 'KEY=outside\n');
  const before = app.dialogs.asked().length;
  app.dialogs.answer('open', [path.join(outside, '.env')]);
  app.dialogs.answer('confirm', false);
  await one('button[title="上传文件"]').click();
  const asked = await askedAfter(before, 'confirm');
  assert.equal(asked.message, 'A file named ".env" already exists here. Replace it?');
  await waitFor(async () => (await one('button[title="上传文件"]').getAttribute('disabled')) === null, 'the upload never ended');
  assert.equal(read('.env'), 'KEY=vault\n');
});

test('a folder the user opened stays open when a save inside it reloads the tree; a click gives the tree the keys', async () => {
  await clickRow('sub');
  await waitFor(async () => (await css(rowSelector('sub/inner.txt'))).length > 0, 'sub never opened');
  await openInEditor('sub/inner.txt');
  await typeInEditor('saved ');
  await pressSave();
  await waitFor(async () => read('sub/inner.txt') === 'saved inner text\n', 'the save never reached the disk');
  // a file written elsewhere in the vault reloads the tree for certain
  writeFileSync(path.join(vault, 'marker.md'), 'marker\n');
  await waitFor(async () => (await css(rowSelector('marker.md'))).length > 0, 'the tree never reloaded');
  assert.equal((await css(rowSelector('sub/inner.txt'))).length, 1, 'the reload closed sub');

  await clickRow('sub/inner.txt');
  await waitFor(() => script(`return !!document.activeElement?.closest('.tree-container')`), 'the click left the keys elsewhere');
  await app.driver.actions().sendKeys(Key.ARROW_DOWN).perform();
  await app.driver.actions().sendKeys(Key.ENTER).perform();
  const editing = await waitFor(
    () => script(`return document.querySelector('.tree-node--editing')?.dataset.nodePath ?? null`),
    'the arrow and Enter keys never reached the tree',
  );
  assert.equal(editing, path.join(vault, 'sub', 'second.txt'));
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor(async () => (await css('.tree-node--editing')).length === 0, 'Escape never ended the rename');
});
