// The command table and the settings store through the real bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launchApp, appDataDir } from './lib/app.mjs';

let app;
before(async () => {
  app = await launchApp();
});
after(async () => {
  await app?.close();
});

const rejected = (error) => ({ ok: false, error });

test('arguments are read by key and kind, with the bridge texts', async () => {
  assert.deepEqual(
    await app.invokeRaw('read_file', {}),
    rejected('invalid args `path` for command `read_file`: command read_file missing required key path'),
  );
  assert.deepEqual(
    await app.invokeRaw('read_file', { path: null }),
    rejected('invalid args `path` for command `read_file`: invalid type: null, expected a string'),
  );
  assert.deepEqual(
    await app.invokeRaw('send_message', {}),
    rejected('invalid args `sessionId` for command `send_message`: command send_message missing required key sessionId'),
  );
});

test('names match whole and case-sensitively', async () => {
  for (const name of ['Read_file', 'read_file ']) {
    assert.deepEqual(await app.invokeRaw(name, { path: '/tmp' }), rejected(`Command ${name} not found`));
  }
});

test('search_files takes limit as a non-negative integer or nothing', async () => {
  const workspace = path.join(app.dirs.home, 'vault');
  mkdirSync(workspace, { recursive: true });
  writeFileSync(path.join(workspace, 'note.md'), 'x');
  const base = { workspace, query: 'note' };
  assert.deepEqual(
    await app.invokeRaw('search_files', { ...base, limit: -1 }),
    rejected('invalid args `limit` for command `search_files`: invalid value: integer `-1`, expected u64'),
  );
  assert.deepEqual(
    await app.invokeRaw('search_files', { ...base, limit: 2.5 }),
    rejected('invalid args `limit` for command `search_files`: invalid type: floating point `2.5`, expected u64'),
  );
  assert.deepEqual(
    await app.invokeRaw('search_files', { ...base, limit: '30' }),
    rejected('invalid args `limit` for command `search_files`: invalid type: string "30", expected u64'),
  );
  for (const limit of [null, undefined, 30]) {
    const r = await app.invokeRaw('search_files', { ...base, limit });
    assert.equal(r.ok, true, JSON.stringify(r));
    assert.deepEqual(r.value.map((e) => e.name), ['note.md']);
  }
});

test('settings saved through the bridge load back and sit on disk in the pretty layout', async () => {
  const settings = {
    auto_approve: false,
    selected_model: 'claude-sonnet',
    thinking_budget: 'high',
    mcp_servers: [{ id: 'm1', name: 'files', server_type: 'stdio', command: 'npx', enabled: true, extra: 1 }],
    slash_commands: [{ id: 's1', name: 'review', description: 'Review "this"', content: 'Look at\n\tthe diff /now' }],
    env_snippets: [],
    context_limits: { 'claude-sonnet': 200000 },
    vault_path: path.join(app.dirs.home, 'Notes é'),
  };
  assert.deepEqual(await app.invokeRaw('save_settings', { settings }), { ok: true, value: null });

  // Every declared key in key order, optional ones as null, undeclared ones gone.
  const expected = {
    auto_approve: false,
    selected_model: 'claude-sonnet',
    thinking_budget: 'high',
    mcp_servers: [
      { id: 'm1', name: 'files', server_type: 'stdio', command: 'npx', url: null, env: null, enabled: true, is_context_saving: null },
    ],
    slash_commands: [{ id: 's1', name: 'review', hint: null, description: 'Review "this"', content: 'Look at\n\tthe diff /now' }],
    env_snippets: [],
    context_limits: { 'claude-sonnet': 200000 },
    vault_path: settings.vault_path,
  };
  const dir = appDataDir(app.dirs);
  const file = readFileSync(path.join(dir, 'settings.json'), 'utf8');
  assert.equal(file, JSON.stringify(expected, null, 2));
  assert.deepEqual(readdirSync(dir).filter((n) => n.includes('settings')), ['settings.json'], 'no temporary file left');
  assert.deepEqual(await app.invoke('load_settings'), expected);

  // Without a vault the key is left out of the file and of the reply.
  const { vault_path, ...noVault } = expected;
  assert.deepEqual(await app.invokeRaw('save_settings', { settings: noVault }), { ok: true, value: null });
  assert.equal(readFileSync(path.join(dir, 'settings.json'), 'utf8'), JSON.stringify(noVault, null, 2));
  const loaded = await app.invoke('load_settings');
  assert.equal('vault_path' in loaded, false);
});
