// A long chat in the real window:
//  1. reopening a stored conversation of 24 messages (one reply ~100 KB) from the history, each
//     time in a newly started app: time from the click on the entry to the frame in which the
//     list is at its end, nothing in view is waiting to be drawn or shows markdown source, and the
//     last reply's code block is highlighted and in view (goal: 300 ms), the entry chosen a second
//     after the menu opened, and once as soon as it shows;
//  2. key echo in the input: time from each key's event to the end of the frame that draws it, in
//     an empty conversation, right after a ~100 KB reply, and once it is wholly drawn (goal: p95 <= 50 ms).
// Run: node bench/chat/chat_long.mjs (under Xvfb and a session bus; bench/run.sh does that).
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { createRequire } from 'node:module';
import { launchApp, makeDirs, repoRoot } from '../../e2e/lib/app.mjs';
import { LAST_CODE, longConversation, markdownReply, storeConversation } from '../../e2e/lib/longChat.mjs';
import { plainSettings, settleMs, signIn } from '../../e2e/lib/user.mjs';

const { By, Key } = createRequire(path.join(repoRoot, 'e2e', 'package.json'))('selenium-webdriver');

const RUNS = Number(process.env.BENCH_RUNS || 3);
const KEYS = Number(process.env.KEYS || 60);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))];

async function readyApp({ stored = true } = {}) {
  const dirs = await makeDirs();
  signIn(dirs.home);
  const vault = path.join(dirs.root, 'vault');
  await mkdir(vault, { recursive: true });
  if (stored) storeConversation(dirs, longConversation());
  const app = await launchApp({ dirs, fakeClaude: true, settings: plainSettings(vault) });
  await sleep(settleMs);
  return { app, vault };
}

// In the page: resolves the time from the click on the entry to the first frame that shows it done.
const WATCH_REOPEN = `
  const [lastCode] = arguments;
  const b = (window.__reopen = { t0: 0, ms: 0 });
  document.addEventListener('mousedown', (e) => {
    if (!b.t0 && e.target.closest('.divavodi-history-text')) b.t0 = performance.now();
  }, { capture: true });
  const inView = (el, box) => { const r = el.getBoundingClientRect(); return r.bottom > box.top && r.top < box.bottom && r.height > 0; };
  const done = () => {
    const list = document.querySelector('.divavodi-messages');
    if (!list || !document.querySelector('.divavodi-message')) return false;
    if (Math.abs(list.scrollHeight - list.clientHeight - list.scrollTop) > 24) return false;
    const box = list.getBoundingClientRect();
    for (const el of list.querySelectorAll('.divavodi-md-plain, .divavodi-md-pending')) if (inView(el, box)) return false;
    const code = [...list.querySelectorAll('code.hljs')].find((c) => c.textContent.includes(lastCode));
    return !!code && code.querySelector('span') !== null && inView(code, box);
  };
  const tick = () => {
    // (the clock, not the frame's time stamp: that can be from before a long task run ahead of the frame)
    if (b.t0 && done()) { b.ms = performance.now() - b.t0; return; }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);`;

// `pause`: the time the user takes over the list before choosing (the markdown loads ahead meanwhile)
async function reopenOnce(pause) {
  const { app } = await readyApp();
  try {
    const { driver } = app;
    await driver.executeScript(WATCH_REOPEN, LAST_CODE);
    await driver.findElement(By.css('button[title="Conversation history"]')).click();
    const entry = await driver.wait(async () => (await driver.findElements(By.css('.divavodi-history-text')))[0], 5000);
    await sleep(pause);
    await entry.click();
    await driver.wait(async () => driver.executeScript('return window.__reopen.ms > 0'), 60000, 'the reopened conversation never settled');
    return await driver.executeScript('return window.__reopen.ms');
  } finally {
    await app.close();
    // an app started at once after the last one ended can hand its start to the one going away
    await sleep(1500);
  }
}

// In the page: for every key, its event time to the end of the frame that drew it.
const WATCH_KEYS = `
  const b = (window.__echo = { samples: [] });
  const field = document.querySelector('.divavodi-textarea');
  field.addEventListener('keydown', (e) => {
    const t = Math.min(e.timeStamp, performance.now());
    requestAnimationFrame(() => setTimeout(() => b.samples.push(performance.now() - t), 0));
  }, { capture: true });`;

async function typeKeys(driver) {
  const field = await driver.findElement(By.css('.divavodi-textarea'));
  await driver.executeScript(WATCH_KEYS);
  const words = 'the quick brown fox jumps over the lazy dog ';
  for (let i = 0; i < KEYS; i++) {
    await field.sendKeys(words[i % words.length]);
    // a quick typist's pace
    await sleep(60);
  }
  await driver.wait(async () => (await driver.executeScript('return window.__echo.samples.length')) >= KEYS, 10000);
  const samples = await driver.executeScript('return window.__echo.samples');
  await field.sendKeys(Key.chord(Key.CONTROL, 'a'));
  await field.sendKeys(Key.BACK_SPACE);
  return samples;
}

async function echoRuns() {
  const { app, vault } = await readyApp({ stored: false });
  try {
    const { driver } = app;
    const before = await typeKeys(driver);
    // the real tool sends a long text block as one line at its end
    const reply = markdownReply(100_000, 'typed');
    await writeFile(path.join(vault, '.fake-claude-scenario.json'), JSON.stringify([
      { read_line: true }, { init: 'bench' },
      { json: { type: 'assistant', message: { content: [{ type: 'text', text: reply }] } } },
      { result: 'ok' },
    ]));
    const field = await driver.findElement(By.css('.divavodi-textarea'));
    await field.sendKeys('go');
    await field.sendKeys(Key.ENTER);
    await driver.wait(async () => (await driver.findElement(By.css('.divavodi-status')).getText()) === 'Ready' &&
      (await driver.findElements(By.css('.divavodi-message-assistant'))).length > 0, 60000);
    const after = await typeKeys(driver);
    // and once every block of the reply is drawn
    await driver.wait(async () => driver.executeScript('return !document.querySelector(".divavodi-md-pending")'), 60000);
    const drawn = await typeKeys(driver);
    return { before, after, drawn };
  } finally {
    await app.close();
  }
}

const reopen = [];
for (let i = 0; i < (process.env.NO_REOPEN ? 0 : RUNS); i++) {
  reopen.push(await reopenOnce(1000));
  if (process.env.SHOW_RUNS) console.log(`reopen run ${i + 1}: ${Math.round(reopen[i])} ms`);
}
const hasty = process.env.NO_REOPEN ? 0 : await reopenOnce(0);
const { before, after, drawn } = await echoRuns();
const f = (x) => Math.round(x);
if (process.env.SHOW_RUNS) for (const [k, xs] of Object.entries({ before, after, drawn })) console.log(`echo samples (${k}):`, xs.map(f).join(' '));
console.log(`reopening a conversation of 24 messages (one ~100 KB), each in a newly started app, ${settleMs} ms after start-up:`);
console.log(`  click to drawn, at its end, nothing in view waiting, code highlighted: ${reopen.map(f).join(', ')} ms, median ${f(median(reopen))} ms (goal <= 300)`);
console.log(`  the same with the entry clicked as soon as the menu shows: ${f(hasty)} ms`);
console.log(`key echo, ${KEYS} keys each:`);
console.log(`  empty conversation:          median ${f(median(before))} ms, p95 ${f(pct(before, 95))} ms, max ${f(Math.max(...before))} ms`);
console.log(`  right after a ~100 KB reply:  median ${f(median(after))} ms, p95 ${f(pct(after, 95))} ms, max ${f(Math.max(...after))} ms (goal p95 <= 50)`);
console.log(`  the reply wholly drawn:      median ${f(median(drawn))} ms, p95 ${f(pct(drawn, 95))} ms, max ${f(Math.max(...drawn))} ms (goal p95 <= 50)`);
