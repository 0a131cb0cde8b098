// Showing the Tasks view over a vault of 2,000 task files, from the click on
// "Tasks" until the reloaded list is on screen (its first rows; the rest
// mount as they scroll into reach), beside reading the same files
// through the bridge alone (the listings and every read_file, sent together,
// nothing parsed or drawn), in the same window and run. Also shown: the one
// scan_item_folders call the view reads them with, alone.
// Run: node bench/tasks/load_tasks.mjs (needs build/norvu_app and e2e deps; under Xvfb).
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { launchApp, makeDirs } from '../../e2e/lib/app.mjs';
import { plainSettings, settleMs, signIn } from '../../e2e/lib/user.mjs';

const FILES = Number(process.env.FILES || 2000);
const RUNS = Number(process.env.BENCH_RUNS || 7);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function taskFile(n, status) {
  return [
    '---',
    `id: item-1700000000000-${n.toString(36).padStart(6, '0')}`,
    'type: task',
    `title: "Task ${n}: follow up on the report"`,
    `status: ${status}`,
    `priority: ${['low', 'medium', 'high', 'critical'][n % 4]}`,
    `isToday: ${n % 10 === 0}`,
    'created: 2026-01-02',
    'updated: 2026-01-03',
    'tags:',
    '  - work',
    `  - batch${n % 7}`,
    '---',
    '',
    `Details of task ${n}, a sentence or two of description as a user would write it.`,
  ].join('\n');
}

const dirs = await makeDirs();
signIn(dirs.home);
const vault = path.join(dirs.root, 'vault');
// half captured, half ready to work on: every one shows in the Tasks view's default filter
for (const [folder, status, from] of [['_system/inbox', 'inbox', 0], ['_system/today', 'ready', FILES / 2]]) {
  await mkdir(path.join(vault, folder), { recursive: true });
  for (let n = from; n < from + FILES / 2; n++) await writeFile(path.join(vault, folder, `task-${n}.md`), taskFile(n, status));
}

const app = await launchApp({ dirs, fakeClaude: true, settings: plainSettings(vault) });
try {
  await new Promise((r) => setTimeout(r, settleMs));
  const views = [];
  const bridge = [];
  const scans = [];
  for (let run = 0; run < RUNS; run++) {
    bridge.push(
      await app.driver.executeAsyncScript(`
        const [vault, done] = arguments;
        const ipc = window.__NORVU_IPC__;
        const folders = ['_system/inbox', '_system/today', '_system/drafts', '_system/archive', 'projects'];
        const scan = async (dir) => {
          let entries;
          try { entries = await ipc.invoke('read_directory', { path: dir }); } catch { return 0; }
          const sizes = await Promise.all(entries.map((e) =>
            e.is_dir ? scan(e.path) : e.name.endsWith('.md') ? ipc.invoke('read_file', { path: e.path }).then((t) => t.length) : 0));
          return sizes.reduce((a, b) => a + b, 0);
        };
        const t0 = performance.now();
        Promise.all(folders.map((f) => scan(vault + '/' + f))).then(() => done(performance.now() - t0), (e) => done(String(e)));`,
        vault,
      ),
    );
    scans.push(
      await app.driver.executeAsyncScript(`
        const [vault, done] = arguments;
        const folders = ['_system/inbox', '_system/today', '_system/drafts', '_system/archive', 'projects'];
        const t0 = performance.now();
        window.__NORVU_IPC__.invoke('scan_item_folders', { vault, folders }).then(
          (entries) => done(entries.length > 0 ? performance.now() - t0 : 'empty'), (e) => done(String(e)));`,
        vault,
      ),
    );
    views.push(
      await app.driver.executeAsyncScript(`
        const [count, done] = arguments;
        document.querySelector('.sidebar__item[data-view="notes"]').click();
        requestAnimationFrame(() => setTimeout(() => {
          const t0 = performance.now();
          let busySeen = false;
          const check = () => {
            const view = document.querySelector('.tasks-view');
            if (!view) return;
            if (view.getAttribute('aria-busy') === 'true') busySeen = true;
            else if (busySeen && view.querySelector('.tasks-view__item') && view.textContent.includes('All (' + count + ')')) {
              observer.disconnect();
              // the frame that shows it
              requestAnimationFrame(() => done(performance.now() - t0));
            }
          };
          const observer = new MutationObserver(check);
          observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['aria-busy'] });
          document.querySelector('.sidebar__item[data-view="tasks"]').click();
          check();
        }, 50));`,
        FILES,
      ),
    );
  }
  if ([views, bridge, scans].some((list) => list.some((v) => typeof v !== 'number'))) {
    throw new Error(`a probe failed: ${JSON.stringify({ views, bridge, scans })}`);
  }
  const v = median(views);
  const b = median(bridge);
  console.log(`task views: ${FILES} task files, median of ${RUNS} runs`);
  console.log(`bridge reads alone:     ${b.toFixed(1)} ms (listings and read_file of every file)`);
  console.log(`Tasks view shown:       ${v.toFixed(1)} ms (click to the reloaded list on screen)`);
  console.log(`one scan with the texts: ${median(scans).toFixed(1)} ms (scan_item_folders alone, what the view reads with)`);
  console.log(`ratio: ${(v / b).toFixed(2)}x   target: <= 1.5x`);
} finally {
  await app.close();
}
