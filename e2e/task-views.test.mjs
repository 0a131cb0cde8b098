// The task views with vaults a person really has: files written by hand,
// ids with dots and accents, no vault at all, a chat that is still answering,
// and both themes, looked at in screenshots (e2e/out/task-views-*.png).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { inflateSync } from 'node:zlib';
import { By, Key, until } from 'selenium-webdriver';
import { launchApp, makeDirs, outDir } from './lib/app.mjs';
import { plainSettings, signIn } from './lib/user.mjs';
import { filesBelow } from './lib/files.mjs';

const WAIT_MS = 15000;

async function launch({ files = {}, vault: withVault = true, env = {} } = {}) {
  const dirs = await makeDirs();
  signIn(dirs.home);
  const vault = path.join(dirs.root, 'vault');
  await mkdir(vault, { recursive: true });
  for (const [rel, text] of Object.entries(files)) {
    await mkdir(path.dirname(path.join(vault, rel)), { recursive: true });
    await writeFile(path.join(vault, rel), text);
  }
  const log = path.join(dirs.root, 'fake-claude.log');
  const settings = { ...plainSettings(vault), vault_path: withVault ? vault : null };
  const app = await launchApp({ dirs, fakeClaude: true, settings, env: { FAKE_CLAUDE_LOG: log, ...env } });
  return { app, dirs, vault, log };
}

const byText = (text) =>
  By.xpath(`//*[normalize-space(.)=${JSON.stringify(text)} and not(*[normalize-space(.)=${JSON.stringify(text)}])]`);

const waitFor = (app, fn, message) => app.driver.wait(fn, WAIT_MS, message);

async function waitShown(app, text) {
  await waitFor(app, async () => (await app.driver.findElements(byText(text))).length > 0, `"${text}" never showed`);
  return app.driver.findElement(byText(text));
}

async function showView(app, id) {
  await app.driver.findElement(By.css(`.sidebar__item[data-view="${id}"]`)).click();
  await app.driver.wait(until.elementLocated(By.css(`.${id}-view`)), WAIT_MS);
}

// The row holding `title`, once it is laid out.
async function rowOf(app, css, title) {
  const row = await app.driver.wait(
    until.elementLocated(By.xpath(`//div[contains(@class,"${css}")][.//*[normalize-space(.)=${JSON.stringify(title)}]]`)),
    WAIT_MS,
  );
  await app.driver.wait(until.elementIsVisible(row), WAIT_MS);
  return row;
}

async function waitFile(app, file, test, message) {
  let last = '';
  await waitFor(app, () => existsSync(file) && test((last = readFileSync(file, 'utf8'))), message).catch(() => {
    assert.fail(`${message}; the file reads:\n${last}`);
  });
}

// Everything the first screen starts (the tool's status, the first view's load)
// is over once the Today view shows its figures.
async function settled(app) {
  await app.driver.wait(until.elementLocated(By.css('.today-view__stat-value')), WAIT_MS);
}

async function setTheme(app, mode) {
  await app.reload(`localStorage.setItem('norvu-theme-mode', arguments[0])`, mode);
  await waitFor(
    app,
    () => app.driver.executeScript('return document.body.classList.contains("theme-dark") === arguments[0]', mode === 'dark'),
    `the ${mode} theme never applied`,
  );
  await settled(app);
}

// The frame after the next one: what was laid out is on screen.
const nextPaint = (app) =>
  app.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');

// The element's brightness once it reads as `looks` wants (what the window
// shows may lag the DOM by a frame on a busy machine), else the last one read.
async function brightnessOnce(app, element, looks) {
  let last = NaN;
  try {
    await app.driver.wait(async () => looks((last = await brightness(app, element))), WAIT_MS);
  } catch {}
  return last;
}

async function snap(app, name) {
  await nextPaint(app);
  await app.screenshot(`task-views-${name}`);
}

// Mean brightness (0 black .. 1 white) of an element as the window drew it,
// cut from a screenshot of the window (the driver's element shots come back black).
async function brightness(app, element) {
  await app.quiet();
  await nextPaint(app);
  const png = Buffer.from(await app.driver.takeScreenshot(), 'base64');
  const scale = await app.driver.executeScript('return window.devicePixelRatio || 1');
  const rect = await element.getRect();
  const left = Math.round(rect.x * scale);
  const top = Math.round(rect.y * scale);
  const right = Math.round((rect.x + rect.width) * scale);
  const bottom = Math.round((rect.y + rect.height) * scale);
  let pos = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (pos < png.length) {
    const length = png.readUInt32BE(pos);
    const type = png.toString('latin1', pos + 4, pos + 8);
    const body = png.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, 'an 8-bit screenshot');
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels && body[12] === 0, 'an RGB or RGBA screenshot, not interlaced');
    } else if (type === 'IDAT') data.push(body);
    pos += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  let prev = Buffer.alloc(stride);
  let sum = 0;
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? line[x - channels] : 0;
      const b = prev[x];
      const c = x >= channels ? prev[x - channels] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      line[x] = (line[x] + [0, a, b, (a + b) >> 1, paeth][filter]) & 255;
    }
    if (y >= top && y < bottom) {
      for (let x = left; x < right; x++) {
        const i = x * channels;
        sum += (0.2126 * line[i] + 0.7152 * line[i + 1] + 0.0722 * line[i + 2]) / 255;
      }
    }
    prev = line;
  }
  assert.ok(right > left && bottom > top && right <= width && bottom <= height, 'the element lies in the window');
  return sum / ((right - left) * (bottom - top));
}

// The chat runs the fake tool logged (its status checks log too).
const chatRuns = (log) =>
  existsSync(log)
    ? readFileSync(log, 'utf8').trim().split('\n').map((l) => JSON.parse(l)).filter((e) => e.args?.includes('-p'))
    : [];

const task = (lines, body = '') => ['---', ...lines, '---', '', body].join('\n');

test('hand-written task files: ids with dots and accents show, and a move keeps the keys and comments the app does not write, also those written after the view was shown', async () => {
  const handWritten = task(
    ['# my comment', 'id: tâche-1', 'type: task', 'title: Accented id', 'status: inbox', 'estimate: 3h', 'tags:', '  - work', 'reviewer:', '  - ann'],
    'Body text',
  );
  const { app, vault } = await launch({
    files: {
      '_system/inbox/dotted.md': task(['id: my.task.v2', 'type: task', 'title: Dotted id', 'status: clarify']),
      '_system/inbox/tache.md': handWritten,
    },
  });
  try {
    await settled(app);
    await showView(app, 'inbox');
    await waitShown(app, '2 items');
    await waitShown(app, 'Dotted id');
    const row = await rowOf(app, 'inbox-view__item', 'Accented id');
    await app.driver.actions().move({ origin: row }).perform();
    await row.findElement(By.css('button[title="Ready to work on"]')).click();
    const moved = path.join(vault, '_system/today/tache.md');
    await waitFile(app, moved, (text) => /\nstatus: ready\n/.test(text), 'the task did not move to today');
    const lines = readFileSync(moved, 'utf8').split('\n');
    const today = new Date().toISOString().slice(0, 10);
    assert.deepEqual(lines, [
      '---',
      '# my comment',
      'id: tâche-1',
      'type: task',
      'title: Accented id',
      'status: ready',
      'priority: medium',
      'isToday: false',
      `created: ${today}`,
      `updated: ${today}`,
      'estimate: 3h',
      'tags:',
      '  - work',
      'reviewer:',
      '  - ann',
      '---',
      '',
      'Body text',
    ]);
    // the move writes the new file first, then removes the old one
    const expected = JSON.stringify(['_system/inbox/dotted.md', '_system/today/tache.md']);
    let last;
    await waitFor(app, () => JSON.stringify((last = filesBelow(vault))) === expected, 'the inbox copy stayed');
    assert.equal(JSON.stringify(last), expected);

    await showView(app, 'tasks');
    const accented = await rowOf(app, 'tasks-view__item', 'Accented id');
    // another program changes the file while the view shows what it read before
    writeFileSync(moved, readFileSync(moved, 'utf8').replace('estimate: 3h', 'estimate: 2h').concat('\n\nAdded outside.'));
    await accented.findElement(By.css('.tasks-view__check')).click();
    await waitFile(app, path.join(vault, '_system/archive/tache.md'), (t) => /\nstatus: done\n/.test(t), 'done did not archive it');
    const archived = readFileSync(path.join(vault, '_system/archive/tache.md'), 'utf8');
    assert.match(archived, /^---\n# my comment\nid: tâche-1\n/);
    assert.match(archived, /\nestimate: 2h\ntags:\n {2}- work\nreviewer:\n {2}- ann\n---\n\nBody text\n\nAdded outside\.$/);
  } finally {
    await app.close();
  }
});

test('without a vault a capture keeps its text and says a vault is needed; "Run with Claude" says why it did not run', async () => {
  const { app, log } = await launch({ vault: false });
  try {
    await (await waitShown(app, 'Set Up Later')).click();
    await waitFor(app, async () => (await app.driver.findElements(byText('Set Up Later'))).length === 0, 'the vault dialog stayed');
    await showView(app, 'inbox');
    await waitShown(app, '3 items');
    const capture = await app.driver.findElement(By.css('.inbox-view__capture-input'));
    await capture.sendKeys('Buy milk #errands', Key.ENTER);
    const notice = await app.driver.wait(until.elementLocated(By.css('.inbox-view__notice')), WAIT_MS);
    assert.equal(await notice.getText(), 'Open a vault to capture tasks: they are kept as files in the vault.');
    assert.equal(await capture.getAttribute('value'), 'Buy milk #errands');
    assert.equal(await app.driver.findElement(By.css('.inbox-view__count')).getText(), '3 items');
    await snap(app, 'inbox-no-vault');

    await showView(app, 'tasks');
    const row = await rowOf(app, 'tasks-view__item', 'Update package dependencies');
    await row.findElement(By.css('button[title="Run with Claude"]')).click();
    // the refusal is drawn once the chat has answered, after the click returns
    const why = await waitFor(app, async () => (await row.findElements(By.css('[role="alert"]')))[0], 'the row never said why');
    assert.equal(await why.getText(), 'Please open a vault first');
    assert.equal(await row.findElement(By.css('.gtd-status-badge')).getText(), 'Ready');
    assert.equal((await row.findElements(By.css('.tasks-view__running'))).length, 0);
    assert.deepEqual(chatRuns(log), [], 'the tool was started');
    await snap(app, 'tasks-no-vault');
  } finally {
    await app.close();
  }
});

test('"Run with Claude" while the chat is still answering says so in the row and leaves the task ready', async () => {
  const dirs = await makeDirs();
  const scenario = path.join(dirs.root, 'scenario.json');
  // a reply that has begun and does not end while the test runs
  writeFileSync(scenario, JSON.stringify([{ read_line: true }, { init: 'held-1' }, { sleep_ms: 600000 }]));
  const ready = (id, title) => task([`id: ${id}`, 'type: task', `title: ${title}`, 'status: ready']);
  const { app, vault, log } = await launch({
    files: { '_system/today/first.md': ready('item-1', 'First run'), '_system/today/second.md': ready('item-2', 'Second run') },
    env: { FAKE_CLAUDE_SCENARIO: scenario },
  });
  try {
    await settled(app);
    await showView(app, 'tasks');
    const first = await rowOf(app, 'tasks-view__item', 'First run');
    await first.findElement(By.css('button[title="Run with Claude"]')).click();
    await app.driver.wait(until.elementLocated(By.css('.tasks-view__running')), WAIT_MS);
    await waitFor(app, () => existsSync(`${log}.stdin`), 'the first run never reached the tool');

    const second = await rowOf(app, 'tasks-view__item', 'Second run');
    await second.findElement(By.css('button[title="Run with Claude"]')).click();
    const why = await app.driver.wait(until.elementLocated(By.css('.tasks-view__refusal')), WAIT_MS);
    assert.equal(await why.getText(), 'Claude is still answering the last message: wait for it to finish, or stop it.');
    assert.equal((await second.findElements(By.css('button[title="Run with Claude"]'))).length, 1);
    assert.match(readFileSync(path.join(vault, '_system/today/second.md'), 'utf8'), /\nstatus: ready\n/);
    assert.equal(chatRuns(log).length, 1, 'a second run was started');
    assert.equal(readFileSync(`${log}.stdin`, 'utf8').trim().split('\n').length, 1, 'a second message reached the tool');
    await snap(app, 'tasks-refused');
    await app.driver.findElement(By.css('button[title="Stop (Esc)"]')).click();
    await app.driver.wait(until.elementLocated(By.css('button[title="Send (Enter)"]')), WAIT_MS);
  } finally {
    await app.close();
  }
});

test('both themes: the task views and the editor draw their drop-downs and check box in the theme colours', async () => {
  const lines = (id, title, status, more = []) => task([`id: ${id}`, 'type: task', `title: ${title}`, `status: ${status}`, ...more]);
  const { app } = await launch({
    files: {
      '_system/inbox/a.md': task(['id: item-a', 'type: task', 'title: Read the contract', 'status: inbox', 'tags: [legal]'], 'Long notes. '.repeat(400)),
      '_system/inbox/b.md': lines('item-b', 'Ask about the budget', 'clarify'),
      '_system/today/c.md': lines('item-c', 'Write the summary', 'ready', ['priority: high', 'isToday: true']),
      '_system/today/d.md': lines('item-d', 'Fix the build', 'executing', ['priority: critical']),
      '_system/archive/e.md': lines('item-e', 'Book the room', 'done'),
      'projects/proj-a/project.md': task(['id: proj-a', 'type: project', 'title: Launch', 'status: executing', 'priority: high'], 'The launch of the new site.'),
    },
  });
  try {
    await settled(app);
    for (const mode of ['light', 'dark']) {
      await setTheme(app, mode);
      const dark = mode === 'dark';
      const looks = (value) => (dark ? value < 0.4 : value > 0.6);
      await snap(app, `today-${mode}`);
      await showView(app, 'inbox');
      await waitShown(app, 'Read the contract');
      await snap(app, `inbox-${mode}`);
      await showView(app, 'projects');
      await waitShown(app, 'Launch');
      await snap(app, `projects-${mode}`);
      await showView(app, 'tasks');
      await waitShown(app, 'Write the summary');
      const sort = await app.driver.findElement(By.css('.tasks-view__sort'));
      const sortLight = await brightnessOnce(app, sort, looks);
      assert.ok(looks(sortLight), `the Sort drop-down in the ${mode} theme has brightness ${sortLight.toFixed(2)}`);
      await snap(app, `tasks-${mode}`);

      await (await rowOf(app, 'tasks-view__item', 'Write the summary')).click();
      await waitShown(app, "Today's Focus");
      for (const css of ['#item-priority', '#item-project']) {
        const value = await brightnessOnce(app, await app.driver.findElement(By.css(css)), looks);
        assert.ok(looks(value), `${css} in the ${mode} theme has brightness ${value.toFixed(2)}`);
      }
      const box = await app.driver.findElement(By.css('.item-detail-panel input[type="checkbox"]'));
      assert.equal(await box.isSelected(), true);
      await box.click();
      await waitFor(app, async () => !(await box.isSelected()), 'the check box did not clear');
      const boxLooks = (value) => (dark ? value < 0.5 : value > 0.6);
      const boxLight = await brightnessOnce(app, box, boxLooks);
      assert.ok(boxLooks(boxLight), `the empty check box in the ${mode} theme has brightness ${boxLight.toFixed(2)}`);
      await snap(app, `detail-${mode}`);
      await (await waitShown(app, 'Cancel')).click();
      await showView(app, 'today');
    }
  } finally {
    await app.close();
  }
});

test.after(() => {
  if (existsSync(outDir)) console.log(`screenshots in ${outDir}`);
});
