// Where the idle memory goes: norvu_app and the bare window in the same run,
// alternating, each in the state bench/compare.mjs measures (3 s after the
// first answered command). Per process: RSS and PSS, PSS split into anonymous,
// file-backed and shared memory; the web process's mappings that differ most;
// and in norvu's web process WebKit's own figures through its inspector (the
// JavaScript heap against everything else, and a heap snapshot's live total).
//   node bench/memory_breakdown.mjs <build dir>   (under Xvfb; RUNS sets the repetitions, 3)
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { descendants } from './lib/procs.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const WebSocket = createRequire(path.join(here, '..', 'e2e', 'package.json'))('ws');
const build = path.resolve(process.argv[2] || 'build');
const RUNS = Number(process.env.RUNS || 3);
const INSPECTOR = '127.0.0.1:9339';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mb = (kb) => kb / 1024;

// smaps_rollup's figures and the PSS of each mapping, by file name ("[anon]" for none).
function processMemory(pid) {
  const roll = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const get = (k) => mb(Number(new RegExp(`^${k}:\\s+(\\d+)`, 'm').exec(roll)?.[1] || 0));
  const mappings = {};
  let name = '[anon]';
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      const n = head[1] || '[anon]';
      name = n.startsWith('/memfd:') ? '[memfd]' : n.includes('/') ? path.basename(n).replace(/\.so.*/, '.so') : n;
      continue;
    }
    const pss = /^Pss:\s+(\d+)/.exec(line);
    if (pss) mappings[name] = (mappings[name] || 0) + mb(Number(pss[1]));
  }
  return { rss: get('Rss'), pss: get('Pss'), anon: get('Pss_Anon'), file: get('Pss_File'), shmem: get('Pss_Shmem'), mappings };
}

// WebKit's memory categories and a heap snapshot of the page, through the remote inspector.
async function inspect() {
  const ws = new WebSocket(`ws://${INSPECTOR}/socket/1/1/WebPage`);
  let id = 0;
  let target = null;
  const waiting = new Map();
  const updates = [];
  ws.on('message', (data) => {
    const m = JSON.parse(data);
    if (m.method === 'Target.targetCreated') target ??= m.params.targetInfo.targetId;
    if (m.method !== 'Target.dispatchMessageFromTarget') return;
    const inner = JSON.parse(m.params.message);
    if (inner.id && waiting.has(inner.id)) waiting.get(inner.id)(inner.result);
    else if (inner.method === 'Memory.trackingUpdate') updates.push(inner.params.event);
  });
  await new Promise((resolve, reject) => { ws.on('open', resolve); ws.on('error', reject); });
  while (!target) await sleep(20);
  const call = (method, params = {}) => new Promise((resolve) => {
    const n = ++id;
    waiting.set(n, resolve);
    ws.send(JSON.stringify({ id: n, method: 'Target.sendMessageToTarget',
      params: { targetId: target, message: JSON.stringify({ id: n, method, params }) } }));
  });
  await call('Heap.enable');
  await call('Memory.startTracking');
  while (updates.length < 2) await sleep(100);
  await call('Memory.stopTracking');
  const categories = Object.fromEntries(updates.at(-1).categories.map((c) => [c.type, c.size / 1048576]));
  const snapshot = JSON.parse((await call('Heap.snapshot')).snapshotData);
  let live = 0;
  for (let i = 1; i < snapshot.nodes.length; i += 4) live += snapshot.nodes[i];
  ws.close();
  return { categories, live: live / 1048576 };
}

async function probe(kind) {
  const root = mkdtempSync(path.join(tmpdir(), 'norvu-memory-'));
  const busProc = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((resolve) => {
    let buf = '';
    busProc.stdout.on('data', (d) => { buf += d; if (buf.includes('\n')) resolve(buf.trim()); });
  });
  const env = {
    ...process.env, HOME: root, XDG_DATA_HOME: path.join(root, 'data'), XDG_CACHE_HOME: path.join(root, 'cache'),
    XDG_CONFIG_HOME: path.join(root, 'config'), DBUS_SESSION_BUS_ADDRESS: address, NORVU_TEST_HOOKS: '1',
    NORVU_BENCH_PROBE: 'startup', BENCH_PROBE: 'startup',
    ...(kind === 'norvu' ? { WEBKIT_INSPECTOR_HTTP_SERVER: INSPECTOR } : {}),
  };
  const bin = kind === 'norvu' ? path.join(build, 'norvu_app') : path.join(build, 'bench', 'bare_webview');
  const child = spawn(bin, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  await new Promise((resolve) => {
    let buf = '';
    child.stdout.on('data', (d) => { buf += d; if (/\[bench\] \S+ [\d.]+/.test(buf)) resolve(); });
  });
  await sleep(3000);
  const processes = {};
  for (const pid of descendants(child.pid)) {
    try {
      const comm = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      const role = comm.startsWith('WebKitWebProces') ? 'web' : comm.startsWith('WebKitNetwork') ? 'network' : pid === child.pid ? 'app' : comm;
      processes[role] = processMemory(pid);
    } catch {}
  }
  // after the figures above, since the inspector costs memory of its own
  const webkit = kind === 'norvu' ? await inspect() : null;
  for (const pid of descendants(child.pid).reverse()) try { process.kill(pid, 'SIGKILL'); } catch {}
  busProc.kill();
  await sleep(200);
  rmSync(root, { recursive: true, force: true });
  return { processes, webkit };
}

const runs = { norvu: [], bare: [] };
for (let i = 0; i < RUNS; i++) for (const kind of i % 2 ? ['bare', 'norvu'] : ['norvu', 'bare']) runs[kind].push(await probe(kind));

const med = (kind, f) => median(runs[kind].map(f));
const fmt = (x) => x.toFixed(1).padStart(7);
console.log(`median of ${RUNS}, MB: norvu | bare | difference`);
for (const role of ['app', 'network', 'web']) {
  for (const field of ['rss', 'pss', 'anon', 'file', 'shmem']) {
    const n = med('norvu', (r) => r.processes[role]?.[field] ?? 0);
    const b = med('bare', (r) => r.processes[role]?.[field] ?? 0);
    console.log(`${role.padEnd(8)} ${(field === 'rss' || field === 'pss' ? field.toUpperCase() : `  PSS ${field}`).padEnd(12)} ${fmt(n)} ${fmt(b)} ${fmt(n - b)}`);
  }
}
const names = new Set(Object.values(runs).flat().flatMap((r) => Object.keys(r.processes.web?.mappings ?? {})));
const rows = [...names].map((name) => {
  const n = med('norvu', (r) => r.processes.web?.mappings[name] ?? 0);
  const b = med('bare', (r) => r.processes.web?.mappings[name] ?? 0);
  return [name, n, b];
}).sort((x, y) => Math.abs(y[1] - y[2]) - Math.abs(x[1] - x[2]));
console.log('web process PSS by mapping, largest differences:');
for (const [name, n, b] of rows.slice(0, 10)) console.log(`  ${name.padEnd(34)} ${fmt(n)} ${fmt(b)} ${fmt(n - b)}`);
const cats = Object.keys(runs.norvu[0].webkit.categories);
console.log(`norvu's web process as WebKit counts it: ${cats.map((c) => `${c} ${med('norvu', (r) => r.webkit.categories[c]).toFixed(1)}`).join(', ')}; heap snapshot, live ${med('norvu', (r) => r.webkit.live).toFixed(1)}`);
