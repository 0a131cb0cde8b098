// The vault views in the real app: a 5 MB text file clicked to its first
// paint in the code editor (from no open file, and from another open file),
// beside read_file of the same file in the same run; a folder of 10,000 entries clicked open, with the rows it drew.
// Run: node bench/ui/vault_views.mjs (under Xvfb and a session bus; needs
// build/norvu_app and the e2e packages). RUNS sets the repetitions (5).
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { launchApp, makeDirs } from '../../e2e/lib/app.mjs';
import { plainSettings, settleMs, signIn } from '../../e2e/lib/user.mjs';

const RUNS = Number(process.env.RUNS || 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const dirs = await makeDirs();
signIn(dirs.home);
const vault = path.join(dirs.root, 'vault');
await mkdir(path.join(vault, 'big'), { recursive: true });
const line = 'The quick brown fox jumps over the lazy dog, again and again. 0123456789\n';
await writeFile(path.join(vault, 'large.txt'), line.repeat(Math.ceil((5 * 1024 * 1024) / line.length)));
await writeFile(path.join(vault, 'small.txt'), 'small\n');
for (let i = 0; i < 10000; i++) await writeFile(path.join(vault, 'big', `entry-${String(i).padStart(5, '0')}.md`), '');

const app = await launchApp({ dirs, fakeClaude: true, dialogs: true, settings: plainSettings(vault) });
try {
  await sleep(settleMs);
  await app.driver.executeScript(`document.querySelector('.sidebar__item[data-view="files"]').click()`);
  await app.driver.wait(() => app.driver.executeScript(`return !!document.querySelector('.tree-node')`), 20000);

  // Clicks the row of `file`, resolves once the frame that first showed the
  // editor's text has been painted. The check runs on every change of the
  // page, so it sees the text as soon as it stands there. Text put there by a
  // frame callback is painted by that frame, so the next frame callback comes
  // after the paint; text put there by a task between frames is painted by
  // the next frame, so it takes the callback of the frame after that one.
  const openScript = `
    const [file, expect, done] = arguments;
    const row = () => document.querySelector('.tree-node[data-node-path="' + file + '"] .tree-node__content');
    const start = () => {
      if (!row()) return requestAnimationFrame(start);
      const t0 = performance.now();
      let finished = false;
      // true from a frame's callbacks until its paint is done (the timer set
      // in a frame callback runs after it); a frame whose callbacks ran before
      // this one's counts as outside, which can only add a frame
      let inFrame = false;
      const frames = () => {
        inFrame = true;
        setTimeout(() => { inFrame = false; }, 0);
        if (!finished) requestAnimationFrame(frames);
      };
      const shown = () => {
        const editor = document.querySelector('.monaco-editor');
        const lines = editor && editor.querySelector('.view-lines');
        const title = document.querySelector('.protyle__header-title');
        if (!lines || !title || title.textContent !== expect || !lines.textContent.includes("jumps")) return false;
        // drawn at the pane's size: an editor laid out at a few pixels first
        // holds the text in its lines too, but shows none of it
        const box = document.querySelector('.monaco-wrapper');
        return !!box && editor.offsetHeight >= box.clientHeight - 2 && editor.offsetWidth >= box.clientWidth - 2;
      };
      const check = () => {
        if (finished || !shown()) return;
        finished = true;
        observer.disconnect();
        const end = () => done(performance.now() - t0);
        if (inFrame) requestAnimationFrame(end);
        else requestAnimationFrame(() => requestAnimationFrame(end));
      };
      const observer = new MutationObserver(check);
      observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
      // a size reached through style alone changes no node
      const poll = () => { check(); if (!finished) requestAnimationFrame(poll); };
      row().click();
      requestAnimationFrame(frames);
      requestAnimationFrame(poll);
    };
    start();`;
  const closeScript = `
    const done = arguments[0];
    document.querySelector('button[title="Close file"]').click();
    const wait = () => (document.querySelector('.protyle__empty') ? done() : requestAnimationFrame(wait));
    wait();`;
  const readScript = `
    const [file, done] = arguments;
    const t0 = performance.now();
    window.__NORVU_IPC__.invoke('read_file', { path: file }).then((text) => done([performance.now() - t0, text.length]));`;

  const large = path.join(vault, 'large.txt');
  const cold = await app.driver.executeAsyncScript(openScript, large, 'large.txt');
  await app.driver.executeAsyncScript(closeScript);
  const open = [];
  const read = [];
  let size = 0;
  for (let i = 0; i < RUNS; i++) {
    await sleep(500);
    const [ms, length] = await app.driver.executeAsyncScript(readScript, large);
    read.push(ms);
    size = length;
    await sleep(500);
    open.push(await app.driver.executeAsyncScript(openScript, large, 'large.txt'));
    await app.driver.executeAsyncScript(closeScript);
  }
  // The same file opened from another open file: the editor stays, its model changes.
  const small = path.join(vault, 'small.txt');
  const smallScript = `
    const [file, done] = arguments;
    document.querySelector('.tree-node[data-node-path="' + file + '"] .tree-node__content').click();
    const wait = () => {
      const lines = document.querySelector('.monaco-editor .view-lines');
      const title = document.querySelector('.protyle__header-title');
      if (lines && title && title.textContent === 'small.txt' && lines.textContent.includes('small')) done();
      else requestAnimationFrame(wait);
    };
    wait();`;
  const switched = [];
  for (let i = 0; i < RUNS; i++) {
    await app.driver.executeAsyncScript(smallScript, small);
    await sleep(500);
    switched.push(await app.driver.executeAsyncScript(openScript, large, 'large.txt'));
    await app.driver.executeAsyncScript(closeScript);
  }
  const o = median(open);
  const r = median(read);
  console.log(`median of ${RUNS}; ${(size / 1048576).toFixed(1)} MB of text`);
  console.log(`${'5 MB text file: click to first paint'.padEnd(44)} ${o.toFixed(0).padStart(6)} ms   read_file ${r.toFixed(0).padStart(5)} ms   ratio ${(o / r).toFixed(2)} (target <= 3)`);
  console.log(`${'  the same, from another open file'.padEnd(44)} ${median(switched).toFixed(0).padStart(6)} ms   ratio ${(median(switched) / r).toFixed(2)}`);
  console.log(`${'  the same, first open (editor chunk cold)'.padEnd(44)} ${cold.toFixed(0).padStart(6)} ms`);

  // The big folder, clicked closed-to-open: each time a fresh listing.
  const expandScript = `
    const [folder, done] = arguments;
    const row = document.querySelector('.tree-node[data-node-path="' + folder + '"] .tree-node__content');
    const t0 = performance.now();
    row.click();
    const wait = () => {
      if (document.querySelector('.tree-node[data-node-path^="' + folder + '/"]'))
        requestAnimationFrame(() => requestAnimationFrame(() =>
          done([performance.now() - t0, document.querySelectorAll('.tree-node').length])));
      else requestAnimationFrame(wait);
    };
    wait();`;
  const collapseScript = `
    const [folder, done] = arguments;
    document.querySelector('.tree-node[data-node-path="' + folder + '"] .tree-node__content').click();
    const wait = () => (document.querySelector('.tree-node[data-node-path^="' + folder + '/"]') ? requestAnimationFrame(wait) : setTimeout(done, 300));
    wait();`;
  const folder = path.join(vault, 'big');
  const expand = [];
  let rowsDrawn = 0;
  for (let i = 0; i < RUNS; i++) {
    await sleep(500);
    const [ms, rows] = await app.driver.executeAsyncScript(expandScript, folder);
    expand.push(ms);
    rowsDrawn = rows;
    // closing reloads the folder's listing, so the next open starts from a
    // closed folder whose 10,000 entries are held
    await app.driver.executeAsyncScript(collapseScript, folder);
  }
  console.log(`${'folder of 10,000 entries: click to rows'.padEnd(44)} ${median(expand).toFixed(0).padStart(6)} ms   rows in the page ${rowsDrawn} (target <= 500 ms)`);
} finally {
  await app.close();
}
