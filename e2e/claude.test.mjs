// A chat turn through the real bridge and page, with the fake claude.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { launchApp, makeDirs } from './lib/app.mjs';
import { closeWindow } from './lib/x11.mjs';

const asObject = (p) => (typeof p === 'string' ? JSON.parse(p) : p);

test('start_chat + send_message deliver chat:init, the stream in order and chat:done to the page', async () => {
  const app = await launchApp({ fakeClaude: true });
  try {
    const vault = path.join(app.dirs.root, 'vault');
    await mkdir(vault, { recursive: true });
    await writeFile(
      path.join(vault, '.fake-claude-scenario.json'),
      JSON.stringify([
        { read_line: true },
        { init: 'tool-session-7' },
        { echo: true },
        { numbered: 25, bytes: 120 },
        { line: 'not json' },
        { result: 'ok' },
      ]),
    );
    for (const e of ['chat:init', 'chat:stream', 'chat:done']) await app.listen(e);

    const id = await app.invoke('start_chat', { workspace: vault, autoApprove: true });
    assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal(await app.invoke('send_message', { sessionId: id, message: 'hello "page"\n', closeStdin: true }), null);

    await app.waitForEvents('chat:done', (ev) => ev.map(asObject).some((e) => e.session_id === id));
    const mine = (ev) => ev.map(asObject).filter((e) => e.session_id === id);
    const init = mine(await app.events('chat:init'));
    const stream = mine(await app.events('chat:stream'));
    const done = mine(await app.events('chat:done'));

    assert.deepEqual(init, [{ session_id: id, event_type: 'init', data: { claude_session_id: 'tool-session-7' } }]);
    assert.deepEqual(done, [{ session_id: id, event_type: 'done', data: null }]);
    assert.equal(stream.length, 1 + 1 + 25 + 1 + 1);
    assert.equal(stream[0].data.type, 'system');
    assert.equal(stream[0].data.session_id, 'tool-session-7');
    assert.deepEqual(stream[1].data.message.content, [{ type: 'text', text: 'You said: hello "page"\n' }]);
    assert.deepEqual(stream.slice(2, 27).map((e) => e.data.seq), [...Array(25).keys()]);
    assert.deepEqual(stream[27].data, { raw: 'not json' });
    assert.deepEqual(stream[28].data, { is_error: false, result: 'ok', subtype: 'success', type: 'result' });

    const log = (await readFile(path.join(vault, '.fake-claude.log'), 'utf8')).trim().split('\n').map(JSON.parse);
    const run = log.find((l) => l.args && l.args[0] === '-p');
    assert.deepEqual(run.args, [
      '-p', '--output-format', 'stream-json', '--input-format', 'stream-json', '--verbose',
      '--dangerously-skip-permissions',
    ]);
  } finally {
    await app.close();
  }
});

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

test('quitting while the start-up status check waits on the tool ends that run of the tool', async () => {
  const dirs = await makeDirs();
  const log = path.join(dirs.harness, 'fake-claude.log');
  // The tool is held until a file that never comes.
  const app = await launchApp({
    dirs,
    fakeClaude: true,
    env: { FAKE_CLAUDE_LOG: log, FAKE_CLAUDE_LOG_PID: '1', FAKE_CLAUDE_WAIT_FOR: path.join(dirs.root, 'never') },
  });
  let pid;
  try {
    try {
      await app.driver.wait(
        async () => {
          try {
            return (pid = JSON.parse((await readFile(log, 'utf8')).split('\n')[0]).pid);
          } catch {
            return false;  // not written yet
          }
        },
        30000,
        'the status check never ran the tool',
      );
      assert.ok(alive(pid), 'the held run of the tool is running');
      // The user closes the window, and the app quits with it. (Ending the
      // WebDriver session would kill the app outright.)
      const windows = execFileSync('xdotool', ['search', '--name', '^Norvu$'], { env: app.env }).toString();
      for (const w of windows.trim().split('\n')) await closeWindow(w, app.env.DISPLAY);
      const deadline = Date.now() + 30000;
      while (alive(pid) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
      assert.equal(alive(pid), false, `the tool (pid ${pid}) outlived the application`);
    } finally {
      await app.close();
    }
  } finally {
    if (pid && alive(pid)) process.kill(-pid, 'SIGKILL');
  }
});
