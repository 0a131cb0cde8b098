// The chat panel under load in the real window, beside a bare page listener in the same run:
//  1. a 200 KB reply in 5,000 text events: time from Enter to the committed reply on screen against
//     the bare listener's time to chat:done, and the longest gap between animation frames (the
//     first run, the session's first reply, is also reported on its own);
//  2. 200,000 output lines the store ignores: lines/s through the panel's store against a listener
//     that only counts them (the panel hidden, so nothing else listens), in a new conversation
//     (IGNORED_AFTER_REPLIES=1: after the long replies of step 1).
// Run: node bench/chat/chat_render.mjs (under Xvfb and a session bus; bench/run.sh does that).
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { createRequire } from 'node:module';
import { launchApp, makeDirs, repoRoot } from '../../e2e/lib/app.mjs';
import { plainSettings, settleMs, signIn } from '../../e2e/lib/user.mjs';

// the WebDriver client lives with the end-to-end suite
const { By, Key } = createRequire(path.join(repoRoot, 'e2e', 'package.json'))('selenium-webdriver');

const LINES = Number(process.env.LINES || 200000);
const EVENTS = Number(process.env.EVENTS || 5000);
const RUNS = Number(process.env.BENCH_RUNS || 3);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// A reply of paragraphs, lists and code, cut into events of about 40 bytes.
function replyEvents(n) {
  const parts = [];
  for (let i = 0; parts.join('').length < n * 40; i++) {
    if (i % 7 === 3) parts.push(`\`\`\`js\nconst value${i} = compute(${i}, "text");\nconsole.log(value${i});\n\`\`\`\n\n`);
    else if (i % 7 === 5) parts.push(`- item **${i}** with \`code\`\n- another item of the list ${i}\n\n`);
    else parts.push(`Paragraph ${i} explains a point in plain words, with *emphasis* and a [link](https://example.com/${i}). `.repeat(2) + '\n\n');
  }
  const text = parts.join('').slice(0, n * 40);
  const events = [];
  for (let i = 0; i < n; i++) events.push(text.slice(i * 40, (i + 1) * 40));
  return { text, events };
}

const dirs = await makeDirs();
signIn(dirs.home);
const vault = path.join(dirs.root, 'vault');
await mkdir(vault, { recursive: true });
const scenarioFile = path.join(vault, '.fake-claude-scenario.json');
const app = await launchApp({ dirs, fakeClaude: true, settings: plainSettings(vault) });
const { driver } = app;

async function chatShown(on) {
  const shown = async () => (await driver.findElements(By.css('.divavodi-container'))).length > 0;
  if ((await shown()) !== on) await driver.findElement(By.css('body')).sendKeys(Key.chord(Key.CONTROL, '\\'));
  await driver.wait(async () => (await shown()) === on, 5000);
  await sleep(300);
}

// Starts a run straight through the bridge and counts its events; resolves {ms, n}.
async function bareRun(measureFrames) {
  await chatShown(process.env.BARE_WITH_PANEL === '1');
  return driver.executeAsyncScript(`
    const [vault, measureFrames, done] = arguments;
    const ipc = window.__NORVU_IPC__;
    let n = 0, sid = null, t0 = 0, gap = 0, lastFrame = 0, ended = false;
    // frame gaps of the bare page from the first event to done, as the baseline
    const tick = (t) => { if (n && lastFrame) gap = Math.max(gap, t - lastFrame); lastFrame = t; if (!ended) requestAnimationFrame(tick); };
    if (measureFrames) requestAnimationFrame(tick);
    const onStream = ipc.transformCallback(() => { n++; });
    let ids = [];
    const onDone = ipc.transformCallback((m) => {
      if (m.payload.session_id !== sid) return;
      const ms = performance.now() - t0;
      ended = true;
      ipc.unregisterCallback(onStream);
      ipc.unregisterCallback(onDone);
      Promise.all([
        ipc.invoke('plugin:event|unlisten', { event: 'chat:stream', eventId: ids[0] }),
        ipc.invoke('plugin:event|unlisten', { event: 'chat:done', eventId: ids[1] }),
      ]).then(() => done({ ms, n, gap }));
    });
    Promise.all([
      ipc.invoke('plugin:event|listen', { event: 'chat:stream', target: { kind: 'Any' }, handler: onStream }),
      ipc.invoke('plugin:event|listen', { event: 'chat:done', target: { kind: 'Any' }, handler: onDone }),
    ]).then((got) => {
      ids = got;
      t0 = performance.now();
      return ipc.invoke('start_chat', { workspace: vault });
    }).then((id) => { sid = id; return ipc.invoke('send_message', { sessionId: id, message: 'go', closeStdin: true }); })
      .catch((e) => done({ error: String(e) }));`, vault, measureFrames);
}

// Sends "go" from the panel's input and waits for the reply to be committed on screen;
// resolves {ms, gap (longest frame gap), commitGap (longest gap from done to 500 ms after)}.
async function panelRun(expectText, measureFrames) {
  await chatShown(true);
  // a fresh conversation each time, so earlier replies do not weigh on this one
  const newChat = await driver.findElement(By.css('button[title="New chat"]'));
  if (await newChat.isEnabled()) await newChat.click();
  await driver.wait(async () => (await driver.findElements(By.css('.divavodi-welcome'))).length > 0, 5000);
  const field = await driver.findElement(By.css('.divavodi-textarea'));
  await field.sendKeys('go');
  if (process.env.NO_ANIM) await driver.executeScript(`const s = document.createElement('style'); s.textContent = '* { animation: none !important; transition: none !important }'; document.head.appendChild(s);`);
  await driver.executeScript(`
    const [expectText, measureFrames] = arguments;
    const b = (window.__bench = { t0: 0, doneAt: 0, committedAt: 0, gap: 0, commitGap: 0 });
    document.addEventListener('keydown', (e) => { if (e.key === 'Enter' && !b.t0) b.t0 = performance.now(); }, { capture: true, once: true });
    let last = 0;
    // the gaps that count begin with the reply's first text on screen (before it, the
    // back end is starting the tool, which holds the window's main loop)
    // (the text block, so that text shown before the markdown has loaded counts too)
    const replying = () => b.replying || (b.replying = !!document.querySelector('.divavodi-message-assistant .divavodi-text-block'));
    const tick = (t) => {
      if (b.t0 && last && replying()) {
        const d = t - last;
        if (!b.doneAt) b.gap = Math.max(b.gap, d);
        else b.commitGap = Math.max(b.commitGap, d);
        if (d > 50) (b.long = b.long || []).push([Math.round(last - b.t0), Math.round(d), b.doneAt ? 'after done' : 'stream']);
      }
      last = t;
      if (!b.doneAt || t - b.doneAt < 500) requestAnimationFrame(tick);
      else b.finished = true;
    };
    // counting frames costs frames: the throughput run goes without
    if (measureFrames) requestAnimationFrame(tick);
    const messages = document.querySelector('.divavodi-messages');
    const check = () => {
      const status = document.querySelector('.divavodi-status');
      if (b.doneAt || !b.t0 || !status || status.textContent !== 'Ready') return;
      const replies = messages.querySelectorAll('.divavodi-message-assistant');
      const last = replies[replies.length - 1];
      if (last && (!expectText || last.textContent.includes(expectText))) {
        b.doneAt = performance.now();
        b.committedAt = b.doneAt;
        if (!measureFrames) b.finished = true;
      }
    };
    new MutationObserver(check).observe(document.querySelector('.divavodi-container'), { childList: true, subtree: true, characterData: true });`, expectText, measureFrames);
  await field.sendKeys(Key.ENTER);
  await driver.wait(async () => driver.executeScript('return !!window.__bench.finished'), 120000);
  const b = await driver.executeScript('return window.__bench');
  if (process.env.SHOW_GAPS) console.log('long frames (ms after Enter, length):', JSON.stringify(b.long || []), 'done at', Math.round(b.doneAt - b.t0));
  return { ms: b.committedAt - b.t0, gap: b.gap, commitGap: b.commitGap };
}

try {
  await sleep(settleMs);
  const results = { ignoredBare: [], ignoredPanel: [], replyBare: [], replyPanel: [], gap: [], commitGap: [], bareGap: [] };

  // 1. a long reply in small text events, first, so that its first run is the session's first
  // reply and pays whatever the first use of the markdown costs
  const { text, events } = replyEvents(EVENTS);
  await writeFile(scenarioFile, JSON.stringify([
    { read_line: true }, { init: 'bench' },
    ...events.map((t) => ({ json: { type: 'assistant', message: { content: [{ type: 'text', text: t }] } } })),
    { result: 'ok' },
  ]));
  const tailWords = text.trim().split(/\s+/).slice(-2).join(' ').replace(/[`*[\]()]/g, '').slice(-12);
  for (let i = 0; i < RUNS; i++) {
    const bare = await bareRun(true);
    if (bare.error) throw new Error(bare.error);
    results.replyBare.push(bare.ms);
    results.bareGap.push(bare.gap);
    const panel = await panelRun(tailWords, true);
    results.replyPanel.push(panel.ms);
    results.gap.push(panel.gap);
    results.commitGap.push(panel.commitGap);
  }


  // 2. lines the store ignores, then a final text so the panel has a reply to commit; in a new
  // conversation, so that what is measured is the store passing over the lines and not the
  // layout of the long replies above (each send into those costs some tens of ms of its own)
  if (process.env.IGNORED_AFTER_REPLIES !== '1') {
    await chatShown(true);
    await driver.findElement(By.css('button[title="New chat"]')).click();
    await driver.wait(async () => (await driver.findElements(By.css('.divavodi-message'))).length === 0, 5000);
    await sleep(1500);
  }
  await writeFile(scenarioFile, JSON.stringify([
    { read_line: true }, { init: 'bench' }, { numbered: LINES, bytes: 300 },
    { json: { type: 'assistant', message: { content: [{ type: 'text', text: 'end of lines' }] } } },
  ]));
  for (let i = 0; i < RUNS; i++) {
    const bare = await bareRun(false);
    if (bare.error) throw new Error(bare.error);
    results.ignoredBare.push((LINES / bare.ms) * 1000);
    const panel = await panelRun('end of lines', false);
    results.ignoredPanel.push((LINES / panel.ms) * 1000);
  }

  const m = (k) => median(results[k]);
  console.log(`chat panel in the real window, median of ${RUNS} runs each`);
  console.log(`ignored lines (${LINES} of ~300 B):   panel ${Math.round(m('ignoredPanel'))} lines/s   bare listener ${Math.round(m('ignoredBare'))} lines/s   ratio ${(m('ignoredPanel') / m('ignoredBare')).toFixed(2)} (target >= 0.9)`);
  console.log(`reply of ${(text.length / 1000).toFixed(0)} KB in ${EVENTS} text events: panel ${Math.round(m('replyPanel'))} ms to the committed reply   bare listener ${Math.round(m('replyBare'))} ms to chat:done   ratio ${(m('replyPanel') / m('replyBare')).toFixed(2)} (target <= 2)`);
  const runs = (k) => results[k].map(Math.round).join(', ');
  console.log(`first reply of the session: longest frame gap ${Math.round(results.gap[0])} ms during the stream, ${Math.round(results.commitGap[0])} ms from done to 500 ms after (target <= 100)`);
  console.log(`longest frame gap per run: during the stream ${runs('gap')} ms, from done to 500 ms after ${runs('commitGap')} ms (target <= 100); bare listener ${runs('bareGap')} ms during the same stream`);
} finally {
  await app.close();
}
