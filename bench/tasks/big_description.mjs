// The Inbox over a vault whose one captured task has a 24 MB description
// (beside ten ordinary ones): from the click on "Inbox" until the frame after
// the one that first showed the task's row (so its layout and paint are in),
// and until the reload that every show starts has been drawn, with the longest
// gap between two frames meanwhile; beside read_file of the same file through
// the bridge alone, in the same window and run.
// Run: node bench/tasks/big_description.mjs (under Xvfb and a session bus;
// needs build/norvu_app, or NORVU_APP, and the e2e packages).
// MB sets the description's size (24), BENCH_RUNS the repetitions (5).
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { launchApp, makeDirs } from '../../e2e/lib/app.mjs';
import { plainSettings, signIn } from '../../e2e/lib/user.mjs';

const MB = Number(process.env.MB || 24);
const RUNS = Number(process.env.BENCH_RUNS || 5);
const GOAL_MS = 300;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const task = (id, title, body) =>
  ['---', `id: ${id}`, 'type: task', `title: ${title}`, 'status: inbox', 'tags: []', '---', '', body].join('\n');

const dirs = await makeDirs();
signIn(dirs.home);
const vault = path.join(dirs.root, 'vault');
const inbox = path.join(vault, '_system/inbox');
await mkdir(inbox, { recursive: true });
const line = 'Notes pasted from a long log: the quick brown fox jumps over the lazy dog, 0123456789.\n';
const bigPath = path.join(inbox, 'big-task.md');
await writeFile(bigPath, task('item-big', 'Big task', line.repeat(Math.ceil((MB * 1024 * 1024) / line.length))));
for (let n = 0; n < 10; n++) await writeFile(path.join(inbox, `task-${n}.md`), task(`item-${n}`, `Task ${n}`, `Details of task ${n}.`));

const app = await launchApp({ dirs, fakeClaude: true, settings: plainSettings(vault) });
try {
  await app.driver.manage().setTimeouts({ script: 300000 });
  // the first view's load has read the vault once the big task is in the Inbox count
  await app.driver.executeScript(`document.querySelector('.sidebar__item[data-view="inbox"]').click()`);
  await app.driver.wait(
    () => app.driver.executeScript(`return document.querySelector('.inbox-view__count')?.textContent === '11 items'`),
    300000,
  );
  const shown = [];
  const reloaded = [];
  const longest = [];
  const bridge = [];
  for (let run = 0; run < RUNS; run++) {
    bridge.push(
      await app.driver.executeAsyncScript(
        `const [file, done] = arguments;
         const t0 = performance.now();
         window.__NORVU_IPC__.invoke('read_file', { path: file }).then((t) => done(t.length ? performance.now() - t0 : 'empty'), (e) => done(String(e)));`,
        bigPath,
      ),
    );
    const probe = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      document.querySelector('.sidebar__item[data-view="notes"]').click();
      requestAnimationFrame(() => setTimeout(() => {
        const t0 = performance.now();
        const out = {};
        let last = t0;
        let gap = 0;
        let busySeen = false;
        const tick = (now) => {
          gap = Math.max(gap, now - last);
          last = now;
          if (out.reloaded === undefined) requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
        // the frame after the one that showed it: its layout and paint are over
        const afterPaint = (key, then) => requestAnimationFrame(() => requestAnimationFrame(() => {
          out[key] = performance.now() - t0;
          then?.();
        }));
        const check = () => {
          const view = document.querySelector('.inbox-view');
          if (!view) return;
          const row = [...view.querySelectorAll('.inbox-view__item-title')].some((e) => e.textContent === 'Big task');
          if (row && out.shownAt === undefined) {
            out.shownAt = 0;
            // a build without the busy mark gives the first figure only
            afterPaint('shown', () => view.hasAttribute('aria-busy') || (observer.disconnect(), done(out)));
          }
          if (view.getAttribute('aria-busy') === 'true') busySeen = true;
          else if (busySeen && row && out.reloadedAt === undefined) {
            out.reloadedAt = 0;
            observer.disconnect();
            afterPaint('reloaded', () => {
              out.gap = gap;
              done(out);
            });
          }
        };
        const observer = new MutationObserver(check);
        observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['aria-busy'] });
        document.querySelector('.sidebar__item[data-view="inbox"]').click();
        check();
      }, 50));`);
    if (typeof probe?.shown !== 'number') throw new Error(`probe failed: ${JSON.stringify(probe)}`);
    shown.push(probe.shown);
    if (typeof probe.reloaded === 'number') {
      reloaded.push(probe.reloaded);
      longest.push(probe.gap);
    }
  }
  if (bridge.some((v) => typeof v !== 'number')) throw new Error(`a read failed: ${JSON.stringify(bridge)}`);
  const s = median(shown);
  console.log(`Inbox with one ${MB} MB task and ten small ones, median of ${RUNS} runs`);
  console.log(`read_file of the big file alone: ${median(bridge).toFixed(1)} ms`);
  console.log(`Inbox shown:                     ${s.toFixed(1)} ms (click to the frame after the row's first)   goal: <= ${GOAL_MS} ms ${s <= GOAL_MS ? 'met' : 'MISSED'}`);
  if (reloaded.length) {
    console.log(`reload drawn:                    ${median(reloaded).toFixed(1)} ms (click to the frame after the re-read lists)`);
    console.log(`longest frame gap meanwhile:     ${median(longest).toFixed(1)} ms`);
  }
} finally {
  await app.close();
}
