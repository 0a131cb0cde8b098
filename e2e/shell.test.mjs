// The desktop shell end to end: the real norvu_app under WebKitWebDriver.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync, writeFileSync, existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { launchApp, makeDirs, appEnv, runAppProcess, repoRoot } from './lib/app.mjs';

const dist = path.join(repoRoot, 'dist');

function distFiles(dir = dist) {
  return readdirSync(dir).flatMap((name) => {
    const p = path.join(dir, name);
    return statSync(p).isDirectory() ? distFiles(p) : [p];
  });
}

// Fetches a path of the app origin from the page: {status, type, base64}.
async function fetchFromPage(app, url) {
  return app.driver.executeAsyncScript(
    `const [url, done] = arguments;
     fetch(url).then(async (r) => {
       const buf = new Uint8Array(await r.arrayBuffer());
       let bin = '';
       for (let i = 0; i < buf.length; i += 0x8000) bin += String.fromCharCode.apply(null, buf.subarray(i, i + 0x8000));
       done({ status: r.status, type: r.headers.get('content-type'), base64: btoa(bin) });
     }, (e) => done({ error: String(e) }));`,
    url,
  );
}

const readOpenerLog = (app) => {
  const f = app.env.NORVU_TEST_OPENER_LOG;
  return existsSync(f) ? readFileSync(f, 'utf8').split('\n').filter(Boolean) : [];
};

let app;
before(async () => {
  app = await launchApp({ dialogs: true });
});
after(async () => {
  await app?.close();
});

test('the window "Norvu" shows the embedded page at 1200 x 800', async () => {
  assert.equal(await app.driver.getCurrentUrl(), 'norvu-app://localhost/');
  assert.equal(await app.driver.getTitle(), 'Norvu');
  const size = await app.driver.executeScript('return [window.innerWidth, window.innerHeight, isSecureContext]');
  assert.deepEqual(size, [1200, 800, true]);
  const windows = execFileSync('xdotool', ['search', '--name', '^Norvu$'], { env: app.env }).toString().trim();
  assert.ok(windows.length > 0, 'a top-level window titled Norvu');
  await app.driver.wait(async () => app.driver.executeScript('return document.getElementById("root").childElementCount > 0'), 10000);
  await app.screenshot('shell-window');
});

test('"/", "" and unknown paths serve the page; assets are byte-identical to dist/', async () => {
  const index = readFileSync(path.join(dist, 'index.html'));
  for (const url of ['norvu-app://localhost/', 'norvu-app://localhost', '/no/such/page', '/assets/', '/index']) {
    const r = await fetchFromPage(app, url);
    assert.equal(r.status, 200, url);
    assert.match(r.type, /^text\/html/, url);
    assert.ok(Buffer.from(r.base64, 'base64').equals(index), `${url} serves index.html`);
  }
  for (const file of distFiles()) {
    const rel = '/' + path.relative(dist, file).split(path.sep).join('/');
    const r = await fetchFromPage(app, rel);
    assert.equal(r.status, 200, rel);
    assert.ok(Buffer.from(r.base64, 'base64').equals(readFileSync(file)), `${rel} is byte-identical`);
    if (rel.endsWith('.js')) assert.match(r.type, /javascript/);
    if (rel.endsWith('.css')) assert.match(r.type, /^text\/css/);
    if (rel.endsWith('.svg')) assert.match(r.type, /^image\/svg\+xml/);
  }
});

test('commands: unknown names, the grant, and plug-ins that answer', async () => {
  assert.deepEqual(await app.invokeRaw('no_such_command'), { ok: false, error: 'Command no_such_command not found' });
  assert.deepEqual(await app.invokeRaw('plugin:fs|remove', { path: '/tmp' }), {
    ok: false,
    error: 'Command plugin:fs|remove not allowed by ACL',
  });
  assert.deepEqual(await app.invokeRaw('plugin:nothing|at_all'), {
    ok: false,
    error: 'Command plugin:nothing|at_all not allowed by ACL',
  });
  assert.equal(await app.invoke('plugin:app|version'), '0.1.4');
  assert.equal(await app.invoke('plugin:app|name'), 'Norvu');
  assert.equal(await app.invoke('plugin:app|identifier'), 'com.kestrelmoorlab.norvu');
  assert.equal(await app.invoke('plugin:deep-link|get_current'), null);
  const menu = await app.invokeRaw('plugin:menu|new');
  assert.equal(menu.ok, false);
  assert.match(menu.error, /not available/);

  app.dialogs.answer('open', '/tmp/picked-vault');
  assert.equal(
    await app.invoke('plugin:dialog|open', { options: { directory: true, multiple: false, title: 'Select Vault Folder' } }),
    '/tmp/picked-vault',
  );
  const asked = app.dialogs.asked().find((d) => d.kind === 'open');
  assert.deepEqual(asked.args.options, { directory: true, multiple: false, title: 'Select Vault Folder' });
});

test('file-system plug-in works within its scope', async () => {
  const dir = path.join(app.dirs.root, 'fs plug-in');
  await app.invoke('plugin:fs|mkdir', { path: dir, options: { recursive: true } });
  const file = path.join(dir, 'note.md');
  await app.invoke('plugin:fs|write_text_file', { path: file, data: 'héllo\nworld' });
  assert.equal(readFileSync(file, 'utf8'), 'héllo\nworld');
  assert.equal(await app.invoke('plugin:fs|exists', { path: file }), true);
  assert.equal(await app.invoke('plugin:fs|read_text_file', { path: file }), 'héllo\nworld');
  const entries = await app.invoke('plugin:fs|read_dir', { path: dir });
  assert.deepEqual(entries.map((e) => [e.name, e.isFile]), [['note.md', true]]);
  const missing = await app.invokeRaw('plugin:fs|read_text_file', { path: path.join(dir, 'gone') });
  assert.equal(missing.ok, false);
  assert.match(missing.error, /No such file or directory \(os error 2\)/);
});

test('window.confirm resolves only after the scripted answer; alert sends a message dialog', async () => {
  await app.driver.executeScript(`
    window.__confirmAnswer = undefined;
    const p = window.confirm('Delete "a.md"?');
    window.__confirmIsPromise = p instanceof Promise;
    p.then((v) => { window.__confirmAnswer = v; });`);
  await app.driver.wait(async () => app.dialogs.asked().some((d) => d.kind === 'confirm'), 10000);
  // The dialog is up and has no answer yet: the promise must still be pending.
  assert.equal(await app.driver.executeScript('return window.__confirmIsPromise'), true);
  assert.equal(await app.driver.executeScript('return window.__confirmAnswer'), null);
  app.dialogs.answer('confirm', true);
  await app.driver.wait(async () => (await app.driver.executeScript('return window.__confirmAnswer')) === true, 10000);
  assert.equal(app.dialogs.asked().find((d) => d.kind === 'confirm').args.message, 'Delete "a.md"?');

  const ret = await app.driver.executeScript('return window.alert("Saved") === undefined');
  assert.equal(ret, true);
  await app.driver.wait(async () => app.dialogs.asked().some((d) => d.kind === 'message'), 10000);
  assert.equal(app.dialogs.asked().find((d) => d.kind === 'message').args.message, 'Saved');
  app.dialogs.answer('message', null);
});

test('events from a worker thread reach a listener in order and stop after unlisten', async () => {
  const id = await app.listen('test:tick');
  assert.equal(typeof id, 'number');
  await app.listen('test:fence');
  await app.invoke('norvu_test_emit_from_thread', { event: 'test:tick', count: 500, then: 'test:fence' });
  const ticks = await app.waitForEvents('test:tick', (e) => e.length >= 500);
  assert.deepEqual(ticks.map((p) => p.seq), [...Array(500).keys()]);
  await app.waitForEvents('test:fence', (e) => e.length === 1);

  await app.unlisten('test:tick', id);
  await app.invoke('norvu_test_emit_from_thread', { event: 'test:tick', count: 20, then: 'test:fence' });
  await app.waitForEvents('test:fence', (e) => e.length === 2);
  assert.equal((await app.events('test:tick')).length, 500, 'no tick after unlisten');
});

test('a burst of many batches reaches two listeners of one event whole and in order', async () => {
  // About 8 MB of events: several batches, each holding runs for both handlers.
  const n = 300000;
  const seen = await app.driver.executeAsyncScript(`
    const [n, done] = arguments;
    const ipc = window.__NORVU_IPC__;
    const got = [[], []];
    let ended = false;
    const check = () => {
      if (!ended) return setTimeout(check, 20);
      const inOrder = got.map((g) => g.every((seq, i) => seq === i));
      done({ counts: got.map((g) => g.length), inOrder });
    };
    const on = (k) => ipc.transformCallback((e) => { got[k].push(e.payload.seq); });
    const onEnd = ipc.transformCallback(() => { ended = true; });
    Promise.all([
      ipc.invoke('plugin:event|listen', { event: 'test:many', target: { kind: 'Any' }, handler: on(0) }),
      ipc.invoke('plugin:event|listen', { event: 'test:many', target: { kind: 'Any' }, handler: on(1) }),
      ipc.invoke('plugin:event|listen', { event: 'test:many-end', target: { kind: 'Any' }, handler: onEnd }),
    ]).then(() => ipc.invoke('norvu_test_emit_from_thread', { event: 'test:many', count: n, then: 'test:many-end' }))
      .then(check, (e) => done({ error: String(e) }));`, n);
  assert.deepEqual(seen, { counts: [n, n], inOrder: [true, true] });
});

test('after a reload during a burst of events, the new page gets its own events', async () => {
  await app.listen('test:burst');
  await app.invoke('norvu_test_emit_from_thread', { event: 'test:burst', count: 50000, then: 'test:burst-end' });
  await app.reload();
  await app.listen('test:after');
  await app.listen('test:after-end');
  await app.invoke('norvu_test_emit_from_thread', { event: 'test:after', count: 3, then: 'test:after-end' });
  await app.waitForEvents('test:after-end', (e) => e.length === 1);
  assert.deepEqual((await app.events('test:after')).map((p) => p.seq), [0, 1, 2]);
});

test('a sandboxed srcdoc frame cannot reach the bridge', async () => {
  await app.listen('test:frame');
  await app.listen('test:fence-frame');
  const seen = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    window.addEventListener('message', function onMsg(e) {
      if (!e.data || e.data.probe !== 'norvu') return;
      window.removeEventListener('message', onMsg);
      done(e.data);
    });
    const f = document.createElement('iframe');
    f.setAttribute('sandbox', 'allow-scripts');
    f.srcdoc = '<script>' +
      'let parentAccess = "open"; try { parent.document.title; } catch (e) { parentAccess = "blocked"; }' +
      'let parentIpc = "open"; try { parent.__NORVU_IPC__.invoke; } catch (e) { parentIpc = "blocked"; }' +
      'document.dispatchEvent(new CustomEvent("__norvu_ipc_req", { detail: "1:plugin:event|emit\\\\n{\\\\"event\\\\":\\\\"test:frame\\\\",\\\\"payload\\\\":1}" }));' +
      'parent.postMessage({ probe: "norvu", ipc: typeof window.__NORVU_IPC__,' +
      '  handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.norvu),' +
      '  parentAccess, parentIpc }, "*");' +
      '<\\/script>';
    document.body.appendChild(f);`);
  assert.deepEqual(seen, { probe: 'norvu', ipc: 'undefined', handler: 'undefined', parentAccess: 'blocked', parentIpc: 'blocked' });
  // Had the frame's request reached the back end it would be answered before this one.
  await app.invoke('plugin:event|emit', { event: 'test:fence-frame', payload: 1 });
  await app.waitForEvents('test:fence-frame', (e) => e.length === 1);
  assert.deepEqual(await app.events('test:frame'), []);
});

test('navigation away from the app origin is refused; one no user started never reaches the system browser', async () => {
  await app.driver.executeScript('window.__stay = 1; location.href = "https://example.com/away?q=1";');
  await app.fence();
  assert.equal(await app.driver.getCurrentUrl(), 'norvu-app://localhost/');
  assert.equal(await app.driver.executeScript('return window.__stay'), 1, 'the page was not replaced');
  assert.equal(readOpenerLog(app).some((l) => l.includes('example.com/away')), false);
});

test('link clicks: target=_blank links go to the opener once; paths and URLs are checked by scope', async () => {
  await app.driver.executeScript(`
    const a = document.createElement('a');
    a.href = 'https://example.org/docs?a=1&b=2'; a.target = '_blank'; a.id = 'ext'; a.textContent = 'docs';
    document.body.appendChild(a);
    a.click();`);
  await app.driver.wait(async () => readOpenerLog(app).some((l) => l.endsWith('https://example.org/docs?a=1&b=2')), 10000);
  await app.invoke('plugin:opener|open_path', { path: '/tmp/some file; rm -rf x.md' });
  const log = readOpenerLog(app);
  assert.equal(log.filter((l) => l.endsWith('https://example.org/docs?a=1&b=2')).length, 1);
  assert.ok(log.includes('-\t/tmp/some file; rm -rf x.md'), 'the path is one argument');
  assert.deepEqual(await app.invokeRaw('plugin:opener|open_path', { path: 'relative/x.md' }), {
    ok: false,
    error: 'Not allowed to open path relative/x.md',
  });
  const bad = await app.invokeRaw('plugin:opener|open_url', { url: 'file:///etc/passwd' });
  assert.equal(bad.ok, false);
});

test('the asset protocol serves local files by absolute path', async () => {
  const dir = path.join(app.dirs.root, 'vault with space');
  mkdirSync(dir, { recursive: true });
  // 1x1 PNG
  const png = Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
    'base64',
  );
  const file = path.join(dir, 'pixel #1.png');
  writeFileSync(file, png);
  const r = await app.driver.executeAsyncScript(
    `const [p, done] = arguments;
     const img = new Image();
     img.onload = () => done({ w: img.naturalWidth, src: img.src });
     img.onerror = () => done({ error: img.src });
     img.src = window.__NORVU_IPC__.convertFileSrc(p);`,
    file,
  );
  assert.equal(r.w, 1, JSON.stringify(r));
  assert.ok(r.src.startsWith('norvu-asset://localhost/'));
});

test('a second launch with norvu://auth?x=1 reaches the running instance', async () => {
  await app.listen('deep-link://new-url');
  const second = await runAppProcess(['norvu://auth?x=1'], app.env);
  assert.equal(second.code, 0, second.stderr);
  const got = await app.waitForEvents('deep-link://new-url', (e) => e.length === 1);
  assert.deepEqual(got, [['norvu://auth?x=1']]);
});

test('a cold start with a norvu:// URL: deep-link get_current returns it', async () => {
  const cold = await launchApp({ args: ['norvu://auth?cold=1'] });
  try {
    assert.deepEqual(await cold.invoke('plugin:deep-link|get_current'), ['norvu://auth?cold=1']);
  } finally {
    await cold.close();
  }
});

test('localStorage survives a restart', async () => {
  const dirs = await makeDirs();
  const first = await launchApp({ dirs });
  await first.driver.executeScript('localStorage.setItem("norvu-e2e", "kept")');
  await first.close({ keepDirs: true });
  const again = await launchApp({ dirs });
  try {
    assert.equal(await again.driver.executeScript('return localStorage.getItem("norvu-e2e")'), 'kept');
  } finally {
    await again.close();
  }
});

test("the page draws in the desktop's interface font, else in the generic sans-serif", async () => {
  const dirs = await makeDirs();
  mkdirSync(path.join(dirs.config, 'gtk-3.0'), { recursive: true });
  writeFileSync(path.join(dirs.config, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-font-name=DejaVu Serif 11\n');
  const desktop = await launchApp({ dirs });
  try {
    const font = await desktop.driver.executeScript('return getComputedStyle(document.body).fontFamily');
    assert.equal(font, '"DejaVu Serif", "Noto Color Emoji"');
  } finally {
    await desktop.close();
  }
  // the shared window has no font setting
  assert.equal(await app.driver.executeScript('return getComputedStyle(document.body).fontFamily'), 'sans-serif, "Noto Color Emoji"');
});

test('a context that fails to build: status 101 and one line on standard error', async () => {
  const dirs = await makeDirs();
  const r = await runAppProcess([], appEnv(dirs, { env: { NORVU_TEST_CONTEXT_FAIL: '1' } }));
  assert.equal(r.code, 101);
  const lines = r.stderr.split('\n').filter(Boolean);
  assert.equal(lines.length, 1, r.stderr);
  assert.match(lines[0], /generated context failed during its creation/);
});
