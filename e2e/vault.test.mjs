// The vault commands end to end: the real norvu_app, its page bridge, a real vault on disk.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';

let app;
let vault;

before(async () => {
  app = await launchApp({ dialogs: true });
  vault = path.join(app.dirs.root, 'My Vault');
  mkdirSync(path.join(vault, '.git'), { recursive: true });
  mkdirSync(path.join(vault, 'zeta', 'deeper'), { recursive: true });
  writeFileSync(path.join(vault, 'b.md'), 'second');
  writeFileSync(path.join(vault, 'A.md'), '# Título\n"quoted" \\ back\n');
  writeFileSync(path.join(vault, 'zeta', 'deeper', 'note.md'), 'deep');
  writeFileSync(path.join(vault, 'pic.png'), Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
});

after(async () => {
  await app?.invokeRaw('stop_watching');
  await app?.close();
});

test('read_directory lists one level in the tree order through the bridge', async () => {
  const entries = await app.invoke('read_directory', { path: vault });
  assert.deepEqual(entries, [
    { name: 'zeta', path: path.join(vault, 'zeta'), is_dir: true, children: null },
    { name: 'A.md', path: path.join(vault, 'A.md'), is_dir: false, children: null },
    { name: 'b.md', path: path.join(vault, 'b.md'), is_dir: false, children: null },
    { name: 'pic.png', path: path.join(vault, 'pic.png'), is_dir: false, children: null },
  ]);
  assert.deepEqual(await app.invokeRaw('read_directory', { path: path.join(vault, 'missing') }), {
    ok: false,
    error: `Path does not exist: ${path.join(vault, 'missing')}`,
  });
  assert.deepEqual(await app.invokeRaw('read_directory', {}), {
    ok: false,
    error: 'invalid args `path` for command `read_directory`: command read_directory missing required key path',
  });
});

test('read_file returns the text; a binary file is told apart by "valid"', async () => {
  assert.equal(await app.invoke('read_file', { path: path.join(vault, 'A.md') }), '# Título\n"quoted" \\ back\n');
  assert.deepEqual(await app.invokeRaw('read_file', { path: path.join(vault, 'pic.png') }), {
    ok: false,
    error: 'Failed to read file: stream did not contain valid UTF-8',
  });
  assert.equal(await app.invoke('read_file_base64', { path: path.join(vault, 'pic.png') }), 'iVBORw0KGgo=');
});

test('write_file then read_file round-trips, and search finds the note', async () => {
  const target = path.join(vault, 'new folder', 'fresh.md');
  assert.equal(await app.invoke('write_file', { path: target, content: 'ünïcode ✓' }), null);
  assert.equal(readFileSync(target, 'utf8'), 'ünïcode ✓');
  assert.equal(await app.invoke('read_file', { path: target }), 'ünïcode ✓');
  const found = await app.invoke('search_files', { workspace: vault, query: 'FRESH', limit: 30 });
  assert.deepEqual(found.map((e) => e.path), [target]);
});

test('a change deep in the watched vault reaches the page as files:changed with the vault path', async () => {
  await app.listen('files:changed');
  assert.equal(await app.invoke('start_watching', { path: vault }), null);
  // the folders below are watched once the watcher's thread has walked to
  // them: write until a change is reported
  let n = 0;
  await app.driver.wait(async () => {
    writeFileSync(path.join(vault, 'zeta', 'deeper', 'note.md'), `changed ${n++}`);
    return (await app.events('files:changed')).length >= 1;
  }, 15000, 'no files:changed for a change deep in the vault');
  const events = await app.events('files:changed');
  assert.ok(events.every((p) => p === vault), JSON.stringify(events));
  assert.equal(await app.invoke('stop_watching'), null);
});
