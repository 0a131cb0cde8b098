// Long notes in Preview in the real app: the main-thread time of a tree reload
// (a file written elsewhere in the vault) with a 150 KB note shown, beside the
// same with a short note; a 3 MB note clicked to its first screen painted,
// then scrolled through to its end a screen per frame, with the longest frame
// gap meanwhile, and the memory of the app's processes before, with it shown,
// after the scroll and after further reloads.
// Run: node bench/ui/long_note.mjs (under Xvfb and a session bus; needs
// build/norvu_app and the e2e packages). RUNS sets the repetitions (5).
import { mkdir, writeFile } from 'node:fs/promises';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { launchApp, makeDirs } from '../../e2e/lib/app.mjs';
import { plainSettings, settleMs, signIn } from '../../e2e/lib/user.mjs';
import { descendants } from '../lib/procs.mjs';

const RUNS = Number(process.env.RUNS || 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A section of an ordinary note: headings, inline marks, links, lists, a table and highlighted code.
function section(i) {
  return [
    `## Section ${i}`,
    `Some **bold** and *italic* words, \`inline code\`, a [vault link](other.md) and a [web link](https://example.com/${i}).`,
    'A longer paragraph that goes on for a while, the way notes do when someone writes down what they were thinking about at the time, with a few more words.',
    `- item one of ${i}\n- item two\n  - nested item\n- [x] a done task\n- [ ] an open task`,
    '| name | value |\n| ---- | ----- |\n| a | 1 |\n| b | 2 |',
    '```js\nfunction add(a, b) {\n  return a + b; // sum\n}\n```',
    '> A quoted line, with ~~struck~~ text.',
  ].join('\n\n');
}

function note(bytes) {
  const parts = ['# A long note'];
  let size = parts[0].length;
  for (let i = 1; size < bytes; i++) {
    const s = section(i);
    parts.push(s);
    size += s.length + 2;
  }
  parts.push('The last line: END OF NOTE');
  return `${parts.join('\n\n')}\n`;
}

// RSS in MB of the web process and of all the app's processes (under the driver).
function memory(driverPid) {
  let all = 0;
  let web = 0;
  // (the driver itself left out)
  for (const p of descendants(driverPid).slice(1)) {
    try {
      const rss = Number(/^Rss:\s+(\d+)/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'))[1]) / 1024;
      const comm = readFileSync(`/proc/${p}/comm`, 'utf8').trim();
      all += rss;
      if (comm.startsWith('WebKitWebProces')) web += rss;
    } catch {}
  }
  return { all, web };
}

const dirs = await makeDirs();
signIn(dirs.home);
const vault = path.join(dirs.root, 'vault');
await mkdir(vault, { recursive: true });
const mid = note(150 * 1024);
const huge = note(3 * 1024 * 1024);
await writeFile(path.join(vault, 'mid.md'), mid);
await writeFile(path.join(vault, 'huge.md'), huge);
await writeFile(path.join(vault, 'short.md'), '# Short\n\nA short note.\n');

const app = await launchApp({ dirs, fakeClaude: true, dialogs: true, settings: plainSettings(vault) });
try {
  // the 3 MB note may take long before it is mended
  await app.driver.manage().setTimeouts({ script: 600000 });
  await sleep(settleMs);
  await app.driver.executeScript(`document.querySelector('.sidebar__item[data-view="files"]').click()`);
  await app.driver.wait(() => app.driver.executeScript(`return !!document.querySelector('.tree-node')`), 20000);

  // clicks the note's row; resolves two frames after its first text is there
  const openNote = async (file, start) =>
    app.driver.executeAsyncScript(
      `const [file, start, done] = arguments;
       document.querySelector('.tree-node[data-node-path="' + file + '"] .tree-node__content').click();
       const wait = () => {
         const body = document.querySelector('.markdown-body');
         if (body && body.textContent.includes(start)) requestAnimationFrame(() => requestAnimationFrame(done));
         else setTimeout(wait, 20);
       };
       wait();`,
      file,
      start,
    );

  // Main-thread time from an outside write until the tree shows its file and
  // two frames later: a message-channel loop runs whenever the thread is free,
  // and every gap of over 1 ms between its turns is time the thread spent on
  // other work (script, style, layout, paint).
  const reloadScript = `
    const [marker, done] = arguments;
    let last = performance.now();
    let busy = 0;
    let longest = 0;
    let finished = false;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const now = performance.now();
      const gap = now - last;
      if (gap > 1) { busy += gap; longest = Math.max(longest, gap); }
      last = now;
      if (!finished) channel.port2.postMessage(0);
    };
    channel.port2.postMessage(0);
    window.__benchReady = true;
    const wait = () => {
      if (document.querySelector('.tree-node[data-node-path="' + marker + '"]')) {
        requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => {
          finished = true;
          done([busy, longest]);
        }, 50)));
      } else setTimeout(wait, 10);
    };
    wait();`;
  const reloadCost = async (label) => {
    const busy = [];
    const longest = [];
    for (let i = 0; i < RUNS; i++) {
      await sleep(700);
      const marker = path.join(vault, `marker-${label}-${i}.md`);
      const run = app.driver.executeAsyncScript(reloadScript, marker);
      await app.driver.wait(() => app.driver.executeScript('return window.__benchReady === true'), 5000);
      await app.driver.executeScript('window.__benchReady = false');
      await writeFile(marker, 'marker\n');
      const [b, l] = await run;
      busy.push(b);
      longest.push(l);
    }
    return { busy: median(busy), longest: median(longest) };
  };

  await openNote(path.join(vault, 'short.md'), 'A short note.');
  const short = await reloadCost('short');
  await openNote(path.join(vault, 'mid.md'), 'Section 1');
  const withMid = await reloadCost('mid');
  console.log(`median of ${RUNS}; notes of ${(mid.length / 1024).toFixed(0)} KB and ${(huge.length / 1048576).toFixed(1)} MB`);
  console.log(
    `${'tree reload, 150 KB note in Preview'.padEnd(44)} ${withMid.busy.toFixed(0).padStart(6)} ms main thread   longest ${withMid.longest.toFixed(0)} ms (target <= 100 ms)`,
  );
  console.log(
    `${'  the same with a short note'.padEnd(44)} ${short.busy.toFixed(0).padStart(6)} ms main thread   longest ${short.longest.toFixed(0)} ms`,
  );

  await openNote(path.join(vault, 'short.md'), 'A short note.');
  await sleep(500);
  const before = memory(app.driverProc.pid);
  // The 3 MB note: click to the first screen painted (the body taller than the scroller).
  const first = await app.driver.executeAsyncScript(
    `const [file, done] = arguments;
     const t0 = performance.now();
     const frames = () => {
       const body = document.querySelector('.markdown-body');
       const scroller = document.querySelector('.markdown-preview');
       const title = document.querySelector('.protyle__header-title');
       if (body && scroller && title && title.textContent === 'huge.md' && body.textContent.includes('Section 1') &&
           body.offsetHeight > scroller.clientHeight) {
         const first = performance.now() - t0;
         requestAnimationFrame(() => done(first));
         return;
       }
       requestAnimationFrame(frames);
     };
     document.querySelector('.tree-node[data-node-path="' + file + '"] .tree-node__content').click();
     requestAnimationFrame(frames);`,
    path.join(vault, 'huge.md'),
  );
  await sleep(1000);
  const opened = memory(app.driverProc.pid);
  // Scrolled a screen further in each frame until its last line stands in view.
  const [scrolled, gap, pieces] = await app.driver.executeAsyncScript(
    `const done = arguments[0];
     const scroller = document.querySelector('.markdown-preview');
     const t0 = performance.now();
     let prev = t0;
     let longest = 0;
     let most = 0;
     const step = (t) => {
       longest = Math.max(longest, t - prev);
       prev = t;
       most = Math.max(most, document.querySelectorAll('.markdown-piece[data-shown]').length);
       const last = [...document.querySelectorAll('.markdown-piece[data-shown]')].pop();
       if (last && last.textContent.includes('END OF NOTE') &&
           scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 2) {
         done([performance.now() - t0, longest, most]);
         return;
       }
       scroller.scrollTop += scroller.clientHeight;
       requestAnimationFrame(step);
     };
     requestAnimationFrame(step);`,
  );
  await sleep(1000);
  const through = memory(app.driverProc.pid);
  await app.screenshot('long-note-huge-end');
  await app.driver.executeScript(`document.querySelector('.markdown-preview').scrollTop = 0`);
  await sleep(500);
  await app.screenshot('long-note-huge');
  const again = await reloadCost('huge');
  await sleep(2000);
  const after = memory(app.driverProc.pid);
  console.log(`${'3 MB note: click to first screen painted'.padEnd(44)} ${first.toFixed(0).padStart(6)} ms (target <= 2000 ms)`);
  console.log(`${'  scrolled a screen a frame to its end'.padEnd(44)} ${scrolled.toFixed(0).padStart(6)} ms   longest frame gap ${gap.toFixed(0)} ms, at most ${pieces} pieces shown`);
  console.log(`${'  tree reload with it shown'.padEnd(44)} ${again.busy.toFixed(0).padStart(6)} ms main thread   longest ${again.longest.toFixed(0)} ms`);
  console.log(
    `${'  RSS, web process / all processes'.padEnd(44)} before ${before.web.toFixed(0)} / ${before.all.toFixed(0)} MB, shown ${opened.web.toFixed(0)} / ${opened.all.toFixed(0)}, scrolled through ${through.web.toFixed(0)} / ${through.all.toFixed(0)}, after ${RUNS} reloads ${after.web.toFixed(0)} / ${after.all.toFixed(0)}`,
  );
} finally {
  await app.close();
}
