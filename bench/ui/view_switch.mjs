// The first switch to each view in the real app, from the click to the second
// frame after it (the view drawn), in a window signed in with a vault.
// Run: node bench/ui/view_switch.mjs (under Xvfb and a session bus; needs
// build/norvu_app and the e2e packages). RUNS sets the repetitions (5).
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { launchApp, makeDirs } from '../../e2e/lib/app.mjs';
import { plainSettings, settleMs, signIn } from '../../e2e/lib/user.mjs';

const RUNS = Number(process.env.RUNS || 5);
const VIEWS = ['inbox', 'projects', 'tasks', 'notes', 'files', 'skills', 'agents', 'settings', 'today'];
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const times = Object.fromEntries(VIEWS.map((v) => [v, []]));
for (let run = 0; run < RUNS; run++) {
  const dirs = await makeDirs();
  signIn(dirs.home);
  const vault = path.join(dirs.root, 'vault');
  await mkdir(vault);
  const app = await launchApp({ dirs, fakeClaude: true, settings: plainSettings(vault) });
  try {
    await app.waitForBridge();
    await sleep(settleMs);
    for (const view of VIEWS) {
      const ms = await app.driver.executeAsyncScript(
        `const [view, done] = arguments;
         const t0 = performance.now();
         document.querySelector('.sidebar__item[data-view="' + view + '"]').click();
         requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t0)));`,
        view,
      );
      times[view].push(ms);
      await sleep(300);
    }
  } finally {
    await app.close();
  }
}
for (const v of VIEWS) console.log(`first switch to ${v.padEnd(9)} median ${median(times[v]).toFixed(1).padStart(6)} ms  (${times[v].map((t) => t.toFixed(0)).join(' ')})`);
