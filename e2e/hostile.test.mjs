// A stuck tool and hostile vault shapes never freeze the window: while a
// tool ignores a 1 MiB message, and while link loops or a link to a big tree
// are walked, commands still answer, each one while the stuck tool is still
// running and before the cancel is sent. How fast they answer is measured by
// the benchmarks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { mkdir, symlink, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { launchApp, makeDirs } from './lib/app.mjs';
import { plainSettings, signIn } from './lib/user.mjs';

const asObject = (p) => (typeof p === 'string' ? JSON.parse(p) : p);

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

test('the window keeps answering while a tool ignores its input and the vault holds link loops and big trees', async () => {
  const dirs = await makeDirs();
  signIn(dirs.home);
  const vault = path.join(dirs.root, 'vault');
  await mkdir(path.join(vault, 'knot'), { recursive: true });
  await writeFile(path.join(vault, 'Welcome.md'), '# Welcome\n');
  await writeFile(path.join(vault, 'knot', 'inside.md'), 'x\n');
  for (let i = 0; i < 12; i++) await symlink(path.join(vault, 'knot'), path.join(vault, 'knot', `self${i}`));
  await symlink('/usr', path.join(vault, 'system'));
  // A tool that never reads its input.
  await writeFile(
    path.join(vault, '.fake-claude-scenario.json'),
    JSON.stringify([{ init: 'stuck' }, { log_pid: true }, { sleep_ms: 300000 }]),
  );
  const log = path.join(dirs.harness, 'fake-claude.log');

  const app = await launchApp({ dirs, fakeClaude: true, settings: plainSettings(vault), env: { FAKE_CLAUDE_LOG: log } });
  try {
    for (const e of ['chat:done', 'chat:error']) await app.listen(e);
    const id = await app.invoke('start_chat', { workspace: vault, autoApprove: false });
    const toolPid = () =>
      existsSync(log)
        ? readFileSync(log, 'utf8').split('\n').filter(Boolean).map(JSON.parse).find((l) => l.pid)?.pid
        : undefined;
    const ended = async () => (await app.events('chat:done')).map(asObject).some((e) => e.session_id === id);

    // Each answer must come while the tool still runs and its run has not ended.
    let pid;
    const answersWhileStuck = async (cmd, args) => {
      const r = await app.invokeRaw(cmd, args);
      assert.ok(r.ok, `${cmd} failed: ${JSON.stringify(r.error)}`);
      if (pid === undefined) {
        await app.driver.wait(async () => (pid = toolPid()) !== undefined, 15000, 'the tool never started');
      }
      assert.ok(alive(pid), `${cmd} answered only after the tool had ended`);
      assert.equal(await ended(), false, `${cmd} answered only after the run had ended`);
      return r.value;
    };

    await answersWhileStuck('send_message', { sessionId: id, message: 'm'.repeat(1 << 20), closeStdin: false });
    const listing = await answersWhileStuck('read_directory', { path: vault });
    // The task views lay out their own folders in a vault they are shown on.
    const own = new Set(['_system', 'projects']);
    assert.deepEqual(listing.map((e) => e.name).filter((n) => !own.has(n)), ['knot', 'system', 'Welcome.md']);

    const found = await answersWhileStuck('search_files', { workspace: vault, query: 'inside', limit: 30 });
    assert.deepEqual(found.map((e) => e.path), [path.join(vault, 'knot', 'inside.md')]);
    await answersWhileStuck('start_watching', { path: vault });
    await answersWhileStuck('read_directory', { path: vault });

    await app.screenshot('hostile-window');
    assert.ok(alive(pid), 'the stuck tool ended on its own');
    await app.invoke('cancel_chat', { sessionId: id });
    await app.waitForEvents('chat:done', (ev) => ev.map(asObject).some((e) => e.session_id === id));
    await app.driver.wait(async () => !alive(pid), 15000, 'the cancelled tool kept running');
    // Cancelled with its message still queued: nothing to report.
    const errors = (await app.events('chat:error')).map(asObject).filter((e) => e.session_id === id);
    assert.deepEqual(errors, []);
    await app.invoke('stop_watching', {});
  } finally {
    await app.close();
  }
});
