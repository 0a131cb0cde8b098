// Launches the real norvu_app under WebKitWebDriver with a temporary HOME
// and XDG folders, each launch on a private D-Bus session bus.
//
// Environment the harness gives the app (besides HOME and XDG_*):
//   NORVU_TEST_HOOKS=1          enables test-only commands (norvu_test_emit_from_thread)
//   NORVU_TEST_DIALOGS=<file>   scripted dialog answers, see dialogs.mjs (kept in dirs.harness)
//   NORVU_TEST_OPENER_LOG=<file> the system opener logs "<with>\t<target>" lines instead of opening
//   NORVU_TEST_RESOURCE_LOG=<file> the web view logs the URI of every resource load it starts
// The binary is $NORVU_APP or build/norvu_app of the repository.
import { spawn } from 'node:child_process';
import { mkdtemp, mkdir, writeFile, rm } from 'node:fs/promises';
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';
import { ensureDisplay } from './display.mjs';
import { DialogScript } from './dialogs.mjs';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const appBinary = process.env.NORVU_APP || path.join(repoRoot, 'build', 'norvu_app');
export const bundleId = 'com.kestrelmoorlab.norvu';
export const outDir = path.join(repoRoot, 'e2e', 'out');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// A private session bus, so launches of different tests never hand their
// URLs to each other. Resolves with {bus, address}.
export async function startBus() {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = await new Promise((resolve, reject) => {
    let buf = '';
    bus.stdout.on('data', (d) => {
      buf += d;
      const nl = buf.indexOf('\n');
      if (nl >= 0) resolve(buf.slice(0, nl).trim());
    });
    bus.on('exit', (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
  return { bus, address };
}

// Folders still on disk when the test process ends (a test that failed, or
// kept them for a relaunch that never came) are removed then.
const liveRoots = new Set();
process.once('exit', () => {
  for (const root of liveRoots) {
    try {
      rmSync(root, { recursive: true, force: true, maxRetries: 3 });
    } catch (e) {
      console.error(`could not remove ${root}: ${e.message}`);
    }
  }
});

// Temporary HOME and XDG folders; reuse `dirs` to launch again on the same data.
// `harness` holds what the harness itself writes (dialog answers, the fake
// tool's log when a test puts it there), apart from what tests list.
export async function makeDirs() {
  const root = await mkdtemp(path.join(tmpdir(), 'norvu-e2e-'));
  liveRoots.add(root);
  const dirs = {
    root,
    home: path.join(root, 'home'),
    data: path.join(root, 'data'),
    config: path.join(root, 'config'),
    cache: path.join(root, 'cache'),
    runtime: path.join(root, 'runtime'),
    harness: path.join(root, 'harness'),
  };
  for (const d of Object.values(dirs)) await mkdir(d, { recursive: true, mode: 0o700 });
  return dirs;
}

export async function removeDirs(dirs) {
  await rm(dirs.root, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  liveRoots.delete(dirs.root);
}

export function appDataDir(dirs) {
  return path.join(dirs.data, bundleId);
}

export function appEnv(dirs, { fakeClaude = false, env = {} } = {}) {
  const fake = path.join(repoRoot, 'tests', 'fake-claude');
  const basePath = process.env.PATH || '/usr/bin:/bin';
  return {
    ...process.env,
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.data,
    XDG_CONFIG_HOME: dirs.config,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: dirs.runtime,
    PATH: fakeClaude ? `${fake}:${basePath}` : basePath,
    NORVU_TEST_HOOKS: '1',
    NORVU_TEST_OPENER_LOG: path.join(dirs.root, 'opener.log'),
    NORVU_TEST_RESOURCE_LOG: path.join(dirs.root, 'resources.log'),
    GTK_A11Y: 'none',
    NO_AT_BRIDGE: '1',
    ...env,
  };
}

async function waitForDriver(port, driverProc) {
  for (let i = 0; i < 200; i++) {
    if (driverProc.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driverProc.exitCode}`);
    try {
      const r = await fetch(`http://127.0.0.1:${port}/status`);
      if (r.ok) return;
    } catch {}
    await sleep(50);
  }
  throw new Error('WebKitWebDriver did not start');
}

/**
 * Launch the app. Options:
 *   dirs        folders from makeDirs() (fresh ones when absent)
 *   settings    object written as settings.json in the app data folder
 *   fakeClaude  put tests/fake-claude first on PATH
 *   dialogs     true to answer dialogs from a script (app.dialogs)
 *   env         extra environment
 *   args        extra command-line arguments (e.g. a norvu:// URL)
 *   busAddress  a session bus to share (from startBus()); a private one when absent
 */
export async function launchApp(opts = {}) {
  await ensureDisplay();
  const dirs = opts.dirs ?? (await makeDirs());
  if (opts.settings) {
    await mkdir(appDataDir(dirs), { recursive: true });
    await writeFile(path.join(appDataDir(dirs), 'settings.json'), JSON.stringify(opts.settings, null, 2));
  }
  const harness = dirs.harness ?? dirs.root;
  mkdirSync(harness, { recursive: true });
  const dialogs = opts.dialogs ? new DialogScript(path.join(harness, `dialogs-${Date.now()}.txt`)) : null;
  const env = appEnv(dirs, {
    fakeClaude: opts.fakeClaude,
    env: { ...(dialogs ? { NORVU_TEST_DIALOGS: dialogs.file } : {}), ...(opts.env ?? {}) },
  });
  const { bus, address } = opts.busAddress ? { bus: null, address: opts.busAddress } : await startBus();
  env.DBUS_SESSION_BUS_ADDRESS = address;
  const port = await freePort();
  const driverProc = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let driverLog = '';
  driverProc.stderr.on('data', (d) => { driverLog += d; });
  // The driver waits for ever on an app that could not reach the X server: that
  // shows in its log, and the launch is tried once more (the server answers the next).
  const noDisplay = new Promise((_, reject) => {
    driverProc.stderr.on('data', () => {
      if (driverLog.includes('cannot open display')) reject(new Error(NO_DISPLAY));
    });
  });
  noDisplay.catch(() => {});
  let driver;
  try {
    await waitForDriver(port, driverProc);
    const pending = new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: 'norvu',
        'webkitgtk:browserOptions': { binary: appBinary, args: ['--automation', ...(opts.args ?? [])] },
      })
      .build();
    // (a launch given up must not leave a rejection nobody handles)
    pending.catch?.(() => {});
    const session = pending.getSession();
    session.catch(() => {});
    await Promise.race([session, noDisplay]);
    driver = await pending;
    tolerateStaleWaits(driver);
    await driver.manage().setTimeouts({ script: 30000 });
    // A run cut short must not leave the driver, the app or the bus behind.
    const reap = () => { driverProc.kill('SIGKILL'); bus?.kill('SIGKILL'); };
    process.once('exit', reap);
    const app = new App({ driver, driverProc, bus, dirs, env, dialogs, driverLog: () => driverLog });
    await app.waitForBridge();
    return app;
  } catch (e) {
    driverProc.kill();
    bus?.kill();
    if (e.message === NO_DISPLAY && !opts.displayRetried) {
      console.error(`launch: the app could not open display ${process.env.DISPLAY}; launching again`);
      return launchApp({ ...opts, dirs, displayRetried: true });
    }
    throw new Error(`launch failed: ${e.message}\n${driverLog}`);
  }
}

const NO_DISPLAY = 'the app could not open the display';

// A condition polled by driver.wait that meets an element the page removed
// while it was read (a re-render) counts as not yet, instead of ending the wait.
function tolerateStaleWaits(driver) {
  const wait = driver.wait.bind(driver);
  driver.wait = (condition, ...rest) =>
    wait(
      typeof condition !== 'function'
        ? condition
        : async (d) => {
            try {
              return await condition(d);
            } catch (error) {
              if (error?.name === 'StaleElementReferenceError') return false;
              throw error;
            }
          },
      ...rest,
    );
}

export class App {
  constructor({ driver, driverProc, bus, dirs, env, dialogs, driverLog }) {
    Object.assign(this, { driver, driverProc, bus, dirs, env, dialogs, driverLog });
  }

  async waitForBridge() {
    await this.driver.wait(async () => this.driver.executeScript('return !!window.__NORVU_IPC__ && document.readyState === "complete"'), 20000);
  }

  // Runs `script` (with `args`) and reloads the page from inside it, then waits
  // for the new document: the old one shows every state the new one will, so
  // a marker set before the reload tells them apart. A script that runs into
  // the unload counts as not yet.
  async reload(script = '', ...args) {
    await this.driver.executeScript(`window.__e2eOldPage = true; ${script}; location.reload();`, ...args);
    await this.driver.wait(async () => {
      try {
        return await this.driver.executeScript(
          'return !window.__e2eOldPage && !!window.__NORVU_IPC__ && document.readyState === "complete"',
        );
      } catch {
        return false;
      }
    }, 20000);
  }

  // Runs invoke in the page: {ok: true, value} or {ok: false, error}.
  async invokeRaw(cmd, args = {}) {
    return this.driver.executeAsyncScript(
      `const [cmd, args, done] = arguments;
       window.__NORVU_IPC__.invoke(cmd, args).then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
      cmd,
      args,
    );
  }

  // Resolves with the value or throws an Error whose message is the rejection text.
  async invoke(cmd, args = {}) {
    const r = await this.invokeRaw(cmd, args);
    if (!r.ok) throw new Error(typeof r.error === 'string' ? r.error : JSON.stringify(r.error));
    return r.value;
  }

  // Subscribes the page to `event`; payloads collect in window.__e2eEvents[event].
  // Returns the event id.
  async listen(event) {
    return this.driver.executeAsyncScript(
      `const [event, done] = arguments;
       const ipc = window.__NORVU_IPC__;
       window.__e2eEvents = window.__e2eEvents || {};
       window.__e2eEvents[event] = window.__e2eEvents[event] || [];
       const handler = ipc.transformCallback((msg) => window.__e2eEvents[event].push(msg.payload));
       ipc.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler })
         .then((id) => done(id), (e) => done({ error: String(e) }));`,
      event,
    );
  }

  async unlisten(event, eventId) {
    return this.invoke('plugin:event|unlisten', { event, eventId });
  }

  async events(event) {
    return this.driver.executeScript('return (window.__e2eEvents || {})[arguments[0]] || []', event);
  }

  // Waits until `predicate(events)` holds for the collected payloads of `event`.
  async waitForEvents(event, predicate, timeout = 15000) {
    let last = [];
    try {
      await this.driver.wait(async () => predicate((last = await this.events(event))), timeout);
    } catch (e) {
      throw new Error(`events of ${event} never matched; got ${JSON.stringify(last).slice(0, 500)}`);
    }
    return last;
  }

  async screenshot(name) {
    mkdirSync(outDir, { recursive: true });
    const png = await this.driver.takeScreenshot();
    const file = path.join(outDir, `${name}.png`);
    writeFileSync(file, Buffer.from(png, 'base64'));
    return file;
  }

  // Ends the session (the app quits) and the helpers; keeps the folders
  // when asked, for a relaunch on the same data.
  async close({ keepDirs = false } = {}) {
    try {
      await this.driver.quit();
    } catch {}
    this.driverProc.kill();
    await waitExit(this.driverProc);
    this.bus?.kill();
    if (!keepDirs) await removeDirs(this.dirs);
  }

  // For checks that something did not happen: resolves once the page has
  // drawn two frames and a command sent after them has been answered, so
  // what the page (or a frame) started before has reached the back end,
  // which answers in order.
  async fence() {
    await this.driver.executeAsyncScript(
      `const done = arguments[0];
       requestAnimationFrame(() => requestAnimationFrame(() =>
         window.__NORVU_IPC__.invoke('plugin:app|version').then(() => done(), () => done())));`,
    );
  }

  // Waits until no animation or transition that ends is running (a spinner
  // may turn for ever), so a screenshot shows the settled window. A page
  // starved of frames on a busy machine finishes them late, so the limit is
  // the suite's long one, and the message names what was still running.
  async quiet(timeout = 30000) {
    const running = `return document.getAnimations()
      .filter((a) => a.playState === 'running' && a.effect?.getComputedTiming().iterations !== Infinity)
      .map((a) => (a.transitionProperty || a.animationName || 'animation') + ' on ' +
        (a.effect?.target?.className?.baseVal ?? a.effect?.target?.className ?? '?'))`;
    let last = [];
    try {
      await this.driver.wait(async () => (last = await this.driver.executeScript(running)).length === 0, timeout);
    } catch {
      throw new Error(`animations never ended: ${last.join(', ')}`);
    }
  }
}

function waitExit(proc) {
  if (proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve();
  return new Promise((r) => proc.once('exit', r));
}

// Runs norvu_app directly (no WebDriver); resolves with {code, stdout, stderr}.
export function runAppProcess(args, env, { timeout = 20000 } = {}) {
  return new Promise((resolve, reject) => {
    const p = spawn(appBinary, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    p.stdout.on('data', (d) => { stdout += d; });
    p.stderr.on('data', (d) => { stderr += d; });
    const t = setTimeout(() => { p.kill('SIGKILL'); reject(new Error(`norvu_app ${args.join(' ')} did not exit`)); }, timeout);
    p.on('exit', (code, signal) => { clearTimeout(t); resolve({ code, signal, stdout, stderr }); });
  });
}

export { existsSync };
