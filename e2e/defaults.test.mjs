// Start-up defaults and sign-in callbacks, against the real application.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launchApp, makeDirs, runAppProcess, repoRoot } from './lib/app.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitForFile(file, timeout = 15000) {
  for (let waited = 0; !existsSync(file); waited += 50) {
    if (waited > timeout) throw new Error(`${file} never appeared`);
    await sleep(50);
  }
}

let app;
let terminalLog;
before(async () => {
  const dirs = await makeDirs();
  // A terminal stand-in first on PATH: it records its arguments as JSON.
  const termBin = path.join(dirs.root, 'term-bin');
  terminalLog = path.join(dirs.root, 'terminal.json');
  mkdirSync(termBin);
  writeFileSync(
    path.join(termBin, 'x-terminal-emulator'),
    '#!/usr/bin/env node\n' +
      "const fs = require('fs');\n" +
      `fs.writeFileSync(${JSON.stringify(terminalLog + '.tmp')}, JSON.stringify(process.argv.slice(2)));\n` +
      `fs.renameSync(${JSON.stringify(terminalLog + '.tmp')}, ${JSON.stringify(terminalLog)});\n`,
    { mode: 0o755 },
  );
  const fakeClaude = path.join(repoRoot, 'tests', 'fake-claude');
  app = await launchApp({ dirs, env: { PATH: `${termBin}:${fakeClaude}:${process.env.PATH}` } });
});
after(async () => {
  await app?.close();
});

test('the defaults are in ~/.claude before the page gets an answer', async () => {
  // get_skills answers from the skills index, so a full list proves the
  // installer had finished before this command was answered.
  const skills = await app.invoke('get_skills');
  assert.deepEqual(skills, ['daily-review', 'note-to-tasks', 'summarise-note']);

  const claude = path.join(app.dirs.home, '.claude');
  const source = path.join(repoRoot, 'resources', 'claude-defaults', 'folder');
  for (const rel of ['agents/writer.md', 'rules/task-items.md', 'skills/daily-review/SKILL.md']) {
    assert.equal(readFileSync(path.join(claude, rel), 'utf8'), readFileSync(path.join(source, rel), 'utf8'), rel);
  }
  const manifest = JSON.parse(readFileSync(path.join(claude, '.norvu-manifest.json'), 'utf8'));
  assert.ok(manifest['norvu-skills.md']);
  assert.ok(manifest['agents/writer.md']);
  assert.ok(existsSync(path.join(claude, 'norvu-skills.md')));
});

test('a second launch with a sign-in URL reaches the page as auth:callback', async () => {
  await app.listen('auth:callback');
  const url = 'norvu://auth?idToken=t&uid=u';
  const second = await runAppProcess([url], app.env);
  assert.equal(second.code, 0, second.stderr);
  const got = await app.waitForEvents('auth:callback', (e) => e.length >= 1);
  assert.deepEqual(got, [url]);
  // The sign-in token never shows up in what the second launch printed.
  assert.ok(!second.stdout.includes('idToken') && !second.stderr.includes('idToken'));
});

test('only sign-in URLs are passed on, with the scheme lower-cased', async () => {
  await app.listen('auth:callback');
  for (const url of ['norvu://AUTH?x=1', 'norvu://elsewhere', 'NORVU://auth?x=2']) {
    const r = await runAppProcess([url], app.env);
    assert.equal(r.code, 0, r.stderr);
  }
  const got = await app.waitForEvents('auth:callback', (e) => e.includes('norvu://auth?x=2'));
  assert.deepEqual(got.slice(-1), ['norvu://auth?x=2']);
  assert.ok(!got.includes('norvu://AUTH?x=1') && !got.includes('norvu://elsewhere'));
});

test('run_claude_setup writes install.sh and opens a terminal on it', async () => {
  assert.equal(await app.invoke('run_claude_setup'), null);
  const script = path.join(app.dirs.home, '.norvu', 'install.sh');
  assert.equal(statSync(script).mode & 0o777, 0o755);
  assert.match(readFileSync(script, 'utf8'), /^#!\/bin\/bash\n# Norvu Claude CLI Installation Script\n/);
  await waitForFile(terminalLog);
  assert.deepEqual(JSON.parse(readFileSync(terminalLog, 'utf8')), [
    '-e', 'bash', '-c', `bash "$1"; read -r -p 'Press Enter to continue...'`, 'bash', script,
  ]);
});

test('open_login hands the address to the system opener', async () => {
  const url = 'https://norvu.example/login?from=app';
  assert.equal(await app.invoke('open_login', { url }), null);
  const log = path.join(app.dirs.root, 'opener.log');
  await waitForFile(log);
  assert.ok(readFileSync(log, 'utf8').split('\n').includes(`-\t${url}`));
});
