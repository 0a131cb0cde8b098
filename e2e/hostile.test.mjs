// A stuck tool and hostile vault shapes never freeze the window: while a
// tool ignores a 1 MiB message, and while link loops or a link to a big tree
// are walked, commands still answer within a second.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, symlink, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { launchApp, makeDirs } from './lib/app.mjs';
import { plainSettings, signIn } from './lib/user.mjs';

const asObject = (p) => (typeof p === 'string' ? JSON.parse(p) : p);
// A generous bound: a blocked main thread would not answer at all.
const answerMs = 1000;

// Runs the command in the page and measures there, so only the command's own
// round trip counts.
async function timed(app, cmd, args) {
  return app.driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     const t0 = performance.now();
     window.__NORVU_IPC__.invoke(cmd, args).then(
       (value) => done({ ok: true, value, ms: performance.now() - t0 }),
       (error) => done({ ok: false, error: String(error), ms: performance.now() - t0 }));`,
    cmd,
    args,
  );
}

async function answersAtOnce(app, cmd, args) {
  const r = await timed(app, cmd, args);
  assert.ok(r.ok, `${cmd} failed: ${r.error}`);
  assert.ok(r.ms < answerMs, `${cmd} took ${Math.round(r.ms)} ms`);
  return r.value;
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
  await writeFile(path.join(vault, '.fake-claude-scenario.json'), JSON.stringify([{ init: 'stuck' }, { sleep_ms: 300000 }]));

  const app = await launchApp({ dirs, fakeClaude: true, settings: plainSettings(vault) });
  try {
    for (const e of ['chat:done', 'chat:error']) await app.listen(e);
    const id = await app.invoke('start_chat', { workspace: vault, autoApprove: false });

    await answersAtOnce(app, 'send_message', { sessionId: id, message: 'm'.repeat(1 << 20), closeStdin: false });
    const listing = await answersAtOnce(app, 'read_directory', { path: vault });
    assert.deepEqual(listing.map((e) => e.name), ['knot', 'system', 'Welcome.md']);

    const found = await answersAtOnce(app, 'search_files', { workspace: vault, query: 'inside', limit: 30 });
    assert.deepEqual(found.map((e) => e.path), [path.join(vault, 'knot', 'inside.md')]);
    await answersAtOnce(app, 'start_watching', { path: vault });
    await answersAtOnce(app, 'read_directory', { path: vault });

    await app.screenshot('hostile-window');
    await answersAtOnce(app, 'cancel_chat', { sessionId: id });
    await app.waitForEvents('chat:done', (ev) => ev.map(asObject).some((e) => e.session_id === id));
    // Cancelled with its message still queued: nothing to report.
    const errors = (await app.events('chat:error')).map(asObject).filter((e) => e.session_id === id);
    assert.deepEqual(errors, []);
    await answersAtOnce(app, 'stop_watching', {});
  } finally {
    await app.close();
  }
});
