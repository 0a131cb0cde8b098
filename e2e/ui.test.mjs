// The interface in the real application: start-up dialogs, vault choice,
// theme, sidebar and chat column, with screenshots into e2e/out/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { appDataDir, launchApp, makeDirs } from './lib/app.mjs';
import { signIn } from './lib/user.mjs';


function settings(extra = {}) {
  return {
    auto_approve: true,
    selected_model: 'opus',
    thinking_budget: 'high',
    mcp_servers: [
      {
        id: 'm1',
        name: 'files',
        server_type: 'stdio',
        command: 'mcp-files',
        url: null,
        env: { ROOT: '/srv' },
        enabled: true,
        is_context_saving: null,
      },
    ],
    slash_commands: [{ id: 's1', name: 'summary', hint: null, description: 'Summarise', content: 'Summarise this' }],
    env_snippets: [{ id: 'e1', name: 'proxy', description: 'Proxy', variables: { HTTP_PROXY: 'http://p:3128' } }],
    context_limits: { opus: 200000 },
    ...extra,
  };
}

// A home in which the fake tool counts as signed in.
async function readyDirs() {
  const dirs = await makeDirs();
  signIn(dirs.home);
  return dirs;
}

const byText = (text) => By.xpath(`//*[normalize-space(.)=${JSON.stringify(text)} and not(*[normalize-space(.)=${JSON.stringify(text)}])]`);

// An element removed while the query runs comes back stale: the page is
// changing, so the query is asked again.
async function shown(app, text) {
  for (;;) {
    try {
      return (await app.driver.findElements(byText(text))).length > 0;
    } catch (error) {
      if (error.name !== 'StaleElementReferenceError') throw error;
    }
  }
}

async function waitShown(app, text, timeout = 15000) {
  await app.driver.wait(() => shown(app, text), timeout, `"${text}" never showed`);
}

async function click(app, text) {
  await waitShown(app, text);
  await app.driver.findElement(byText(text)).click();
}

// colour transitions and dialog fades end before the picture is taken
async function snap(app, name) {
  await app.quiet();
  await app.screenshot(name);
}

async function themeClasses(app) {
  return app.driver.executeScript(
    'return [document.documentElement.classList.contains("dark"), document.body.classList.contains("theme-dark")]',
  );
}

async function openSettings(app) {
  await app.driver.findElement(By.css('.sidebar__item[data-view="settings"]')).click();
  await waitShown(app, 'Cycle Theme');
}

// Lets the start-up sequence finish: the status check has asked the fake
// tool, the window has settled, and what the page started has been answered.
async function settle(app, dirs) {
  const log = fakeLog(dirs);
  const asked = () =>
    existsSync(log) &&
    readFileSync(log, 'utf8').split('\n').filter(Boolean).some((l) => {
      const { args } = JSON.parse(l);
      return args[0] === 'auth' && args[1] === 'status';
    });
  await app.driver.wait(asked, 20000, 'the status check never ran the tool');
  await app.quiet();
  await app.fence();
}

const fakeLog = (dirs) => path.join(dirs.harness, 'fake-claude.log');

// The tool on PATH, signed in, logging its runs.
function launchReady(dirs, opts = {}) {
  return launchApp({ dirs, fakeClaude: true, env: { FAKE_CLAUDE_LOG: fakeLog(dirs) }, ...opts });
}

test('without claude the set-up dialog shows, and "Try Later" brings the vault dialog half a second later', async () => {
  const app = await launchApp({});
  try {
    await waitShown(app, 'Claude Setup Required');
    assert.equal(await shown(app, 'Set Up Your Workspace'), false);
    await snap(app, 'ui-setup-dialog-light');
    const delay = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      const button = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Try Later');
      const t0 = performance.now();
      const seen = () => document.body.textContent.includes('Set Up Your Workspace');
      new MutationObserver(() => { if (seen()) done(performance.now() - t0); })
        .observe(document.body, { childList: true, subtree: true });
      button.click();
    `);
    assert.ok(delay >= 450, `vault dialog after ${delay} ms`);
    console.log(`vault dialog followed "Try Later" after ${Math.round(delay)} ms`);
    assert.equal(await shown(app, 'Claude Setup Required'), false);
    await snap(app, 'ui-vault-dialog-light');
  } finally {
    await app.close();
  }
});

test('with the tool ready and a vault in the settings no dialog shows and the vault is named', async () => {
  const dirs = await readyDirs();
  const vault = path.join(dirs.root, 'Field Notes');
  await mkdir(vault);
  const app = await launchReady(dirs, { settings: settings({ vault_path: vault }) });
  try {
    await settle(app, dirs);
    const noDialog = async () => {
      assert.equal(await shown(app, 'Claude Setup Required'), false);
      assert.equal(await shown(app, 'Set Up Your Workspace'), false);
    };
    await noDialog();
    await snap(app, 'ui-main-light');
    await openSettings(app);
    const value = await app.driver.findElement(By.css('[data-testid="settings-vault-path"]')).getText();
    assert.equal(value, vault);
    assert.match(value, /Field Notes$/);
    // and still none once the settings have been shown
    await noDialog();
  } finally {
    await app.close();
  }
});

test('a slow status check holds nothing: the window answers and switches views, then a signed-out answer opens the set-up dialog', async () => {
  const dirs = await makeDirs();
  const vault = path.join(dirs.root, 'vault');
  await mkdir(vault);
  const gate = path.join(dirs.root, 'let-the-tool-answer');
  const runs = async () => {
    const log = fakeLog(dirs);
    if (!existsSync(log)) return [];
    return (await readFile(log, 'utf8')).trim().split('\n').filter(Boolean).map((l) => JSON.parse(l).args);
  };
  // The tool as it answers when signed out: JSON on stdout, exit 1, nothing on stderr.
  const app = await launchReady(dirs, {
    settings: settings({ vault_path: vault }),
    env: {
      FAKE_CLAUDE_LOG: fakeLog(dirs),
      FAKE_CLAUDE_WAIT_FOR: gate,
      FAKE_CLAUDE_AUTH_STDOUT: '{"loggedIn": false, "authMethod": "none"}\n',
      FAKE_CLAUDE_AUTH_EXIT: '1',
    },
  });
  try {
    // The start-up check's first run of the tool is under way and held.
    await app.driver.wait(async () => (await runs()).length > 0, 20000, 'the status check never ran the tool');
    assert.equal((await app.invoke('load_settings')).vault_path, vault);
    await openSettings(app);
    assert.equal(await shown(app, 'Claude Setup Required'), false);
    assert.deepEqual(await runs(), [['--version']]);

    await writeFile(gate, '');
    await waitShown(app, 'Claude Setup Required');
    // in order, before the dialog's own check runs the tool again
    assert.deepEqual((await runs()).slice(0, 3), [['--version'], ['--version'], ['auth', 'status']]);
  } finally {
    await app.close();
  }
});

test('choosing a folder stores vault_path and keeps every other setting', async () => {
  const dirs = await readyDirs();
  const vault = path.join(dirs.root, 'Picked Vault');
  await mkdir(vault);
  const before = settings();
  const app = await launchReady(dirs, { settings: before, dialogs: true });
  try {
    await waitShown(app, 'Set Up Your Workspace');
    app.dialogs.answer('open', vault);
    await click(app, 'Choose Workspace Folder');
    await app.driver.wait(async () => !(await shown(app, 'Set Up Your Workspace')), 10000, 'vault dialog stayed');
    const stored = JSON.parse(await readFile(path.join(appDataDir(dirs), 'settings.json'), 'utf8'));
    assert.deepEqual(stored, { ...before, vault_path: vault });
    const asked = app.dialogs.asked();
    assert.equal(asked.length, 1);
    assert.deepEqual(asked[0].args, { options: { directory: true, multiple: false, title: 'Select Vault Folder' } });
    await openSettings(app);
    assert.equal(await app.driver.findElement(By.css('[data-testid="settings-vault-path"]')).getText(), vault);
  } finally {
    await app.close();
  }
});

test('"Cycle Theme" walks Light, Dark, Auto and the mode survives a restart', async () => {
  const dirs = await readyDirs();
  const vault = path.join(dirs.root, 'Vault');
  await mkdir(vault);
  let app = await launchReady(dirs, { settings: settings({ vault_path: vault }) });
  try {
    await settle(app, dirs);
    await openSettings(app);
    const theme = () => app.driver.findElement(By.css('[data-testid="settings-theme"]')).getText();
    assert.equal(await theme(), 'Current: Auto (follows system)');
    await snap(app, 'ui-settings-light');

    const walk = [];
    for (let i = 0; i < 3; i++) {
      await click(app, 'Cycle Theme');
      walk.push([await theme(), await themeClasses(app)]);
      if (i === 1) await snap(app, 'ui-settings-dark');
    }
    assert.deepEqual(walk, [
      ['Current: Light', [false, false]],
      ['Current: Dark', [true, true]],
      ['Current: Auto (follows system)', [false, false]],
    ]);

    await click(app, 'Cycle Theme');
    await click(app, 'Cycle Theme');
    assert.equal(await theme(), 'Current: Dark');
    await app.close({ keepDirs: true });

    await rm(fakeLog(dirs), { force: true });
    app = await launchReady(dirs);
    assert.deepEqual(await themeClasses(app), [true, true]);
    await settle(app, dirs);
    await snap(app, 'ui-main-dark');
    await openSettings(app);
    assert.equal(await theme(), 'Current: Dark');
  } finally {
    await app.close();
  }
});

test('Ctrl+B folds the sidebar to 56 px and back to 220 px, Ctrl+\\ and "g" keys act, a stored chat width of 450 is restored', async () => {
  const dirs = await readyDirs();
  const vault = path.join(dirs.root, 'Vault');
  await mkdir(vault);
  const app = await launchReady(dirs, { settings: settings({ vault_path: vault }) });
  try {
    await settle(app, dirs);
    const width = (css) =>
      app.driver.executeScript('return Math.round(document.querySelector(arguments[0]).getBoundingClientRect().width)', css);
    const sidebarBecomes = (px) =>
      app.driver.wait(async () => (await width('.sidebar')) === px, 15000, `sidebar never ${px} px`);

    assert.equal(await width('.sidebar'), 220);
    const ctrl = (key) => app.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
    await ctrl('b');
    await sidebarBecomes(56);
    await snap(app, 'ui-sidebar-collapsed');
    await ctrl('b');
    await sidebarBecomes(220);

    const chatShown = async () => (await app.driver.findElements(By.css('.app-layout__chat'))).length > 0;
    await ctrl('\\');
    assert.equal(await chatShown(), false);
    await ctrl('\\');
    assert.equal(await chatShown(), true);

    // The "g" keys act only outside text fields, and the chat input may hold the focus.
    await app.driver.executeScript('document.activeElement?.blur()');
    await app.driver.actions().sendKeys('g', 's').perform();
    await waitShown(app, 'Cycle Theme', 15000);
    await app.driver.actions().sendKeys('g', 'x', 't').perform();
    assert.equal(await shown(app, 'Cycle Theme'), true);

    assert.equal(await width('.app-layout__chat'), 380);
    await app.driver.executeScript('localStorage.setItem("norvu-chat-width", "450")');
    await app.reload();
    await app.driver.wait(async () => (await app.driver.findElements(By.css('.app-layout__chat'))).length > 0, 10000);
    assert.equal(await width('.app-layout__chat'), 450);
  } finally {
    await app.close();
  }
});
