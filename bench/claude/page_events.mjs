// Chat events per second received by a page listener in the real app: the
// fake claude prints 200,000 lines of about 300 bytes. Beside it, the same
// fake's bytes read from a raw pipe in the same run.
// With SOURCE=cat the app runs a `claude` that only cats the fake's bytes
// from a file, which takes node's own line generation out of the figure.
// Run: node bench/claude/page_events.mjs (needs build/norvu_app and e2e deps).
import { spawn } from 'node:child_process';
import { chmod, mkdir, mkdtemp, writeFile } from 'node:fs/promises';
import { createWriteStream } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchApp, makeDirs, repoRoot } from '../../e2e/lib/app.mjs';
import { plainSettings, settleMs, signIn } from '../../e2e/lib/user.mjs';

const LINES = Number(process.env.LINES || 200000);
const BYTES = 300;

async function rawPipe(vault, env, program, save) {
  const t0 = performance.now();
  const child = spawn(program, ['-p'], { cwd: vault, env, stdio: ['pipe', 'pipe', 'ignore'] });
  const copy = save ? createWriteStream(save) : null;
  child.stdin.end('{"type":"user"}\n');
  let lines = 0;
  let bytes = 0;
  for await (const chunk of child.stdout) {
    bytes += chunk.length;
    if (copy && !copy.write(chunk)) await new Promise((r) => copy.once('drain', r));
    for (let i = chunk.indexOf(10); i >= 0; i = chunk.indexOf(10, i + 1)) lines++;
  }
  const seconds = (performance.now() - t0) / 1000;
  if (copy) await new Promise((r) => copy.end(r));
  return { lines, bytes, seconds };
}

const SOURCE = process.env.SOURCE || 'fake';
const fake = path.join(repoRoot, 'tests', 'fake-claude', 'claude');
const work = await mkdtemp(path.join(tmpdir(), 'norvu-page-bench-'));
const bin = path.join(work, 'bin');
await mkdir(bin);
const bytesFile = path.join(work, 'lines.jsonl');
await writeFile(path.join(bin, 'claude'), `#!/bin/sh\nexec cat '${bytesFile}'\n`);
await chmod(path.join(bin, 'claude'), 0o755);
// A user mid-chat: signed in, a vault chosen, the window settled.
const dirs = await makeDirs();
signIn(dirs.home);
const vault = path.join(dirs.root, 'vault');
await mkdir(vault, { recursive: true });
const app = await launchApp({
  dirs,
  fakeClaude: true,
  settings: { ...plainSettings(vault), auto_approve: true },
  env: SOURCE === 'cat' ? { PATH: `${bin}:${process.env.PATH}` } : {},
});
try {
  await new Promise((r) => setTimeout(r, settleMs));
  await writeFile(path.join(vault, '.fake-claude-scenario.json'),
    JSON.stringify([{ read_line: true }, { init: 'bench' }, { numbered: LINES, bytes: BYTES }]));
  const rawEnv = { ...app.env, FAKE_CLAUDE_LOG: path.join(app.dirs.root, 'raw.log') };
  let raw = await rawPipe(vault, rawEnv, fake, bytesFile);
  if (SOURCE === 'cat') raw = await rawPipe(vault, rawEnv, path.join(bin, 'claude'));

  await app.driver.executeAsyncScript(`
    const done = arguments[0];
    const ipc = window.__NORVU_IPC__;
    const b = (window.__bench = { n: 0, first: 0, last: 0, doneAt: 0 });
    const onStream = ipc.transformCallback(() => { if (!b.n) b.first = performance.now(); b.n++; b.last = performance.now(); });
    const onDone = ipc.transformCallback(() => { b.doneAt = performance.now(); });
    Promise.all([
      ipc.invoke('plugin:event|listen', { event: 'chat:stream', target: { kind: 'Any' }, handler: onStream }),
      ipc.invoke('plugin:event|listen', { event: 'chat:done', target: { kind: 'Any' }, handler: onDone }),
    ]).then(() => done(true), (e) => done(String(e)));`);
  const page = await app.driver.executeAsyncScript(`
    const [vault, done] = arguments;
    const ipc = window.__NORVU_IPC__;
    const b = window.__bench;
    const t0 = performance.now();
    ipc.invoke('start_chat', { workspace: vault })
      .then((id) => ipc.invoke('send_message', { sessionId: id, message: 'go', closeStdin: true }))
      .then(() => {
        const poll = () => (b.doneAt ? done({ n: b.n, total: b.doneAt - t0, span: b.last - b.first }) : setTimeout(poll, 20));
        poll();
      }, (e) => done({ error: String(e) }));`, vault);
  if (page.error) throw new Error(page.error);
  const mb = (raw.bytes / 1e6).toFixed(1);
  console.log(`chat events: ${LINES} lines of about ${BYTES} bytes, source: ${SOURCE === 'cat' ? 'cat of the bytes' : 'fake tool'}`);
  console.log(`raw pipe:              ${Math.round(raw.lines / raw.seconds)} lines/s (${raw.lines} lines, ${mb} MB, ${raw.seconds.toFixed(3)} s)`);
  console.log(`page listener:         ${Math.round(page.n / (page.total / 1000))} events/s from start_chat to chat:done ` +
    `(${page.n} chat:stream events, ${(page.total / 1000).toFixed(3)} s; first to last ${Math.round(page.n / (page.span / 1000))} events/s)`);
  console.log(`target: >= 100000 events/s at the page`);
} finally {
  await app.close();
}
