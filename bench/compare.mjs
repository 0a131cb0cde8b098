// Start-up, memory, bridge round trip and event delivery of norvu_app beside
// a bare WebKitGTK window (bare_webview), in the same run.
//   node bench/compare.mjs <build dir>      (under Xvfb; bench/run.sh does that)
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { plainSettings, settleMs, signIn } from '../e2e/lib/user.mjs';
import { descendants } from './lib/procs.mjs';

const build = path.resolve(process.argv[2] || 'build');
const fakeClaude = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'tests', 'fake-claude');
const RUNS = Number(process.env.BENCH_RUNS || 5);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// RSS and PSS in MB summed over the process and all its descendants.
function memory(pid) {
  let rss = 0;
  let pss = 0;
  const procs = descendants(pid);
  for (const p of procs) {
    try {
      const t = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      rss += Number(/^Rss:\s+(\d+)/m.exec(t)[1]);
      pss += Number(/^Pss:\s+(\d+)/m.exec(t)[1]);
    } catch {}
  }
  return { rss: rss / 1024, pss: pss / 1024, processes: procs.length };
}

async function bus() {
  const p = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((resolve) => {
    let buf = '';
    p.stdout.on('data', (d) => { buf += d; if (buf.includes('\n')) resolve(buf.trim()); });
  });
  // A desktop session has its portal running already; start it before the
  // clock does, for both programs alike.
  await new Promise((resolve) => {
    const g = spawn('gdbus', ['call', '--session', '--dest', 'org.freedesktop.portal.Desktop', '--object-path',
      '/org/freedesktop/portal/desktop', '--method', 'org.freedesktop.DBus.Peer.Ping'],
    { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address }, stdio: 'ignore' });
    g.on('exit', resolve);
    g.on('error', resolve);
  });
  return { p, address };
}

// Runs one probe; resolves {value, ms (wall clock to the line), mem}.
async function probe(kind, spec, { measureMemory = false } = {}) {
  const root = mkdtempSync(path.join(tmpdir(), 'norvu-bench-'));
  const b = await bus();
  const env = {
    ...process.env, HOME: root, XDG_DATA_HOME: path.join(root, 'data'), XDG_CACHE_HOME: path.join(root, 'cache'),
    XDG_CONFIG_HOME: path.join(root, 'config'), DBUS_SESSION_BUS_ADDRESS: b.address, NORVU_TEST_HOOKS: '1',
    NORVU_BENCH_PROBE: spec, BENCH_PROBE: spec,
  };
  if (!spec.startsWith('startup')) {
    // Throughput in the window a user works in: signed in, a vault chosen,
    // no set-up dialog animating over it.
    const vault = path.join(root, 'vault');
    mkdirSync(vault, { recursive: true });
    signIn(root);
    const data = path.join(root, 'data', 'com.kestrelmoorlab.norvu');
    mkdirSync(data, { recursive: true });
    writeFileSync(path.join(data, 'settings.json'), JSON.stringify(plainSettings(vault)));
    env.PATH = `${fakeClaude}:${env.PATH}`;
    // Both programs wait this long before measuring.
    env.BENCH_SETTLE_MS = String(settleMs);
  }
  const bin = kind === 'norvu' ? path.join(build, 'norvu_app') : path.join(build, 'bench', 'bare_webview');
  const t0 = performance.now();
  const child = spawn(bin, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const line = await new Promise((resolve, reject) => {
    let buf = '';
    const timer = setTimeout(() => reject(new Error(`${kind} ${spec}: no answer`)), 60000);
    child.stdout.on('data', (d) => {
      buf += d;
      const m = /\[bench\] (\S+) ([\d.]+)/.exec(buf);
      if (m) { clearTimeout(timer); resolve(Number(m[2])); }
    });
  });
  const ms = performance.now() - t0;
  let mem = null;
  if (measureMemory) {
    await sleep(3000);
    mem = memory(child.pid);
  }
  for (const p of descendants(child.pid).reverse()) try { process.kill(p, 'SIGKILL'); } catch {}
  b.p.kill();
  await sleep(200);
  rmSync(root, { recursive: true, force: true });
  return { value: line, ms, mem };
}

const results = {
  norvu: { start: [], page: [], rss: [], pss: [], rt: [], ev: [] },
  bare: { start: [], page: [], rss: [], pss: [], rt: [], ev: [] },
};
for (let i = 0; i < RUNS; i++) {
  for (const kind of i % 2 ? ['bare', 'norvu'] : ['norvu', 'bare']) {
    const s = await probe(kind, 'startup', { measureMemory: true });
    results[kind].start.push(s.ms);
    // the probe answers with the page's clock: time since its navigation began
    results[kind].page.push(s.value);
    results[kind].rss.push(s.mem.rss);
    results[kind].pss.push(s.mem.pss);
  }
}
for (let i = 0; i < (process.env.BENCH_STARTUP_ONLY ? 0 : 3); i++) {
  for (const kind of ['norvu', 'bare']) {
    results[kind].rt.push((await probe(kind, 'roundtrip:3000')).value);
    results[kind].ev.push((await probe(kind, 'events:200000')).value);
  }
}

const row = (name, unit, n, b, better) => {
  const ratio = n / b;
  console.log(`${name.padEnd(34)} norvu ${n.toFixed(1).padStart(10)} ${unit.padEnd(9)} bare ${b.toFixed(1).padStart(10)} ${unit.padEnd(9)} ratio ${ratio.toFixed(2)} (${better})`);
};
const m = (k, f) => median(results[k][f]);
console.log(`median of ${RUNS} start-ups, 3 throughput runs each`);
row('start-up to first answered command', 'ms', m('norvu', 'start'), m('bare', 'start'), 'lower is better');
console.log(`  each start-up, ms: norvu ${results.norvu.start.map(Math.round).join(', ')}; bare ${results.bare.start.map(Math.round).join(', ')}`);
console.log(`  of it in the page, from its navigation to the answer: norvu ${m('norvu', 'page').toFixed(0)} ms, bare ${m('bare', 'page').toFixed(0)} ms`);
row('idle RSS, all processes', 'MB', m('norvu', 'rss'), m('bare', 'rss'), 'lower is better');
row('idle PSS, all processes', 'MB', m('norvu', 'pss'), m('bare', 'pss'), 'lower is better');
row('bridge round trip', 'calls/s', m('norvu', 'rt'), m('bare', 'rt'), 'higher is better');
row('event delivery (worker thread)', 'events/s', m('norvu', 'ev'), m('bare', 'ev'), 'higher is better');
