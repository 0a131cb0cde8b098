// Long chats in the real window with the fake tool: a ~100 KB reply followed to its end, a user
// who scrolls up left where they are, a reopened long conversation drawn from its end without
// markdown source on screen, and a rename right after reopening that stays.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { appDataDir, launchApp, makeDirs } from './lib/app.mjs';
import { LAST_CODE, longConversation, markdownReply, storeConversation } from './lib/longChat.mjs';
import { clickRevealed } from './lib/pointer.mjs';
import { plainSettings, signIn } from './lib/user.mjs';

const SHOTS = process.env.NORVU_SHOTS_DIR;

async function readyVault() {
  const dirs = await makeDirs();
  signIn(dirs.home);
  const vault = path.join(dirs.root, 'vault');
  await mkdir(vault, { recursive: true });
  return { dirs, vault };
}

const launch = (dirs, vault) => launchApp({ dirs, fakeClaude: true, settings: plainSettings(vault) });
const scenario = (vault, value) => writeFile(path.join(vault, '.fake-claude-scenario.json'), JSON.stringify(value));
const assistantText = (text) => ({ json: { type: 'assistant', message: { role: 'assistant', content: [{ type: 'text', text }] } } });

async function waitFor(app, css, timeout = 15000) {
  await app.driver.wait(async () => (await app.driver.findElements(By.css(css))).length > 0, timeout, `${css} never showed`);
  return app.driver.findElement(By.css(css));
}

async function send(app, text) {
  const field = await waitFor(app, '.divavodi-textarea');
  await app.driver.wait(async () => (await field.getAttribute('disabled')) === null, 15000, 'the input stayed disabled');
  await field.sendKeys(text);
  await field.sendKeys(Key.ENTER);
}

// The first screen is up and the start-up check has been answered.
async function started(app) {
  const field = await waitFor(app, '.divavodi-textarea');
  await app.driver.wait(async () => (await field.getAttribute('disabled')) === null, 15000, 'the input stayed disabled');
  await app.fence();
}

const ready = (app) =>
  app.driver.wait(async () => (await app.driver.findElement(By.css('.divavodi-status')).getText()) === 'Ready', 30000, 'the run never ended');

// Where the list is, and what of it is in view: markdown source, blocks still waiting, highlighted code.
const VIEW = `() => {
  const list = document.querySelector('.divavodi-messages');
  if (!list) return null;
  const box = list.getBoundingClientRect();
  const inView = (el) => { const r = el.getBoundingClientRect(); return r.bottom > box.top && r.top < box.bottom && r.height > 0; };
  const shown = [...list.querySelectorAll('.divavodi-md-block, .divavodi-md-pending')].filter(inView);
  return {
    toEnd: list.scrollHeight - list.clientHeight - list.scrollTop,
    height: list.scrollHeight,
    waiting: shown.filter((el) => el.matches('.divavodi-md-pending, .divavodi-md-plain')).length,
    source: shown.some((el) => /\\*\\*|^- item|\`\`\`/m.test(el.textContent)),
    code: [...list.querySelectorAll('code.hljs')].filter(inView).map((c) => ({ text: c.textContent, spans: c.querySelectorAll('span').length })),
  };
}`;
const view = (app) => app.driver.executeScript(`return (${VIEW})()`);

// Records the commands the page sends, in order.
async function watchCommands(app) {
  await app.driver.executeScript(`
    window.__commands = [];
    document.addEventListener('__norvu_ipc_req', (e) => {
      const head = e.detail.slice(0, e.detail.indexOf('\\n'));
      window.__commands.push(head.split(':')[1]);
    });`);
}
const commands = (app) => app.driver.executeScript('return window.__commands');

async function shot(app, name) {
  await app.quiet();
  const file = await app.screenshot(`chat-long-${name}`);
  if (SHOTS) {
    await mkdir(SHOTS, { recursive: true });
    await writeFile(path.join(SHOTS, `${name}.png`), await readFile(file));
  }
}

test('a ~100 KB reply is followed to its end; a user who scrolls up stays put until they send again', async () => {
  const { dirs, vault } = await readyVault();
  const long = markdownReply(100_000, 'long');
  await scenario(vault, {
    // the real tool sends a text block as one line when it is complete
    run: [{ read_line: true }, { init: 'tool-l' }, assistantText(long), { result: 'ok' }],
    resume: [
      { read_line: true },
      { init: 'tool-l' },
      ...Array.from({ length: 8 }, (_, i) => [assistantText(`\n\nMore ${i}: ${markdownReply(1500, `more${i}`)}`), { sleep_ms: 400 }]).flat(),
      { result: 'ok' },
    ],
  });
  const app = await launch(dirs, vault);
  try {
    await started(app);
    await send(app, 'Write a long answer');
    await ready(app);
    // every block of the reply in view is drawn, and the list stays at its end while they are
    await app.driver.wait(async () => {
      const v = await view(app);
      return v.height > 20000 && Math.abs(v.toEnd) <= 24 && v.waiting === 0;
    }, 30000, 'the list never settled at the end of the long reply');
    const settled = await view(app);
    assert.equal(settled.source, false, 'markdown source in view');
    await shot(app, 'long-reply');

    // the user scrolls up while the next reply grows: the list stays where they put it
    await send(app, 'And more');
    await app.driver.wait(async () => (await app.driver.executeScript(
      `return document.querySelector('.divavodi-messages').textContent.includes('More 0')`)), 15000, 'the second reply never began');
    const lastReply = `const r = document.querySelectorAll('.divavodi-message-assistant'); return r[r.length - 1];`;
    await app.driver.executeScript(`window.__streamed = (() => { ${lastReply} })();`);
    const list = await app.driver.findElement(By.css('.divavodi-messages'));
    await app.driver.actions().scroll(0, 0, 0, -6000, list).perform();
    await app.driver.wait(async () => (await view(app)).toEnd > 5000, 15000, 'the wheel did not scroll the list');
    const top = await app.driver.executeScript('return document.querySelector(".divavodi-messages").scrollTop');
    await ready(app);
    // (blocks out of view are drawn in later frames)
    await app.driver.wait(async () => (await app.driver.executeScript(
      'return document.querySelector(".divavodi-messages").textContent')).includes('More 7'), 15000, 'the end of the second reply never showed');
    const after = await view(app);
    // blocks drawn meanwhile may be shorter than the space kept for them, so the distance can shrink
    assert.ok(after.toEnd > 1000, `the list was pulled to the end (${after.toEnd} px from it)`);
    assert.ok(Math.abs((await app.driver.executeScript('return document.querySelector(".divavodi-messages").scrollTop')) - top) < 50);
    // committed in place: the reply drawn while it streamed is the one that stays, not drawn anew
    assert.equal(await app.driver.executeScript(`return window.__streamed.isConnected && (() => { ${lastReply} })() === window.__streamed`), true, 'the committed reply was drawn anew');

    // a message of their own brings the end back
    await scenario(vault, { run: [], resume: [{ read_line: true }, { init: 'tool-l' }, { echo: true }, { result: 'ok' }] });
    await send(app, 'Thanks');
    await ready(app);
    // its last message at the bottom, no blank space after it (blocks above, drawn while it
    // follows, may shrink the list between two frames: the state looked for is the one painted)
    const endGap = () => app.driver.executeScript(`
      const list = document.querySelector('.divavodi-messages');
      const marker = list.querySelector('.divavodi-scroll-marker');
      return list.getBoundingClientRect().bottom - marker.getBoundingClientRect().bottom;`);
    await app.driver.wait(async () => {
      const gap = await endGap();
      return Math.abs((await view(app)).toEnd) <= 24 && gap >= 0 && gap <= 36;
    }, 10000, 'the list did not follow the new message to its end');

    // at the window's default size the toolbar hint is whole, and a hovered user bubble's copy
    // button sits beside its text, not over it
    assert.deepEqual(await app.driver.executeScript('return [innerWidth, innerHeight]'), [1200, 800]);
    const hint = await app.driver.executeScript(`const h = document.querySelector('.divavodi-hint'); return [h.textContent, h.scrollWidth <= h.clientWidth]`);
    assert.deepEqual(hint, ['@ files', true]);
    // (the list may still settle under the pointer: it is moved onto the bubble until the button shows)
    let overlap;
    await app.driver.wait(async () => {
      const bubbles = await app.driver.findElements(By.css('.divavodi-message-user .divavodi-text-block'));
      const bubble = bubbles[bubbles.length - 1];
      await app.driver.actions().move({ origin: bubble }).perform();
      overlap = await app.driver.executeScript(`
        const block = arguments[0];
        const button = block.querySelector('.divavodi-copy-button').getBoundingClientRect();
        const text = block.closest('.divavodi-message-content').getBoundingClientRect();
        return [button.width > 0, button.right > text.left && button.left < text.right && button.bottom > text.top && button.top < text.bottom];`, bubble);
      return overlap[0];
    }, 10000, 'the copy button never showed over a hovered user bubble');
    assert.equal(overlap[1], false, 'the copy button covers the bubble');
    await shot(app, 'user-bubble-hover');
  } finally {
    await app.close();
  }
});

test('a reopened long conversation opens at its end, drawn, with no markdown source; a rename right after stays', async () => {
  const { dirs, vault } = await readyVault();
  const stored = longConversation();
  storeConversation(dirs, stored);
  const app = await launch(dirs, vault);
  try {
    await started(app);
    await watchCommands(app);
    // from the click on, every frame is looked at: markdown source in view is a fault in any of them
    await app.driver.executeScript(`
      const v = ${VIEW};
      window.__sourceSeen = false;
      const tick = () => {
        if (document.querySelector('.divavodi-message') && v().source) window.__sourceSeen = true;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);`);
    await (await waitFor(app, 'button[title="Conversation history"]')).click();
    await (await waitFor(app, '.divavodi-history-text')).click();
    await app.driver.wait(async () => {
      const v = await view(app);
      return Math.abs(v.toEnd) <= 24 && v.waiting === 0 && v.code.some((c) => c.text.includes(LAST_CODE) && c.spans > 0);
    }, 15000, 'the reopened conversation never showed its end drawn and highlighted');
    assert.equal((await view(app)).source, false);
    assert.equal(await app.driver.executeScript('return window.__sourceSeen'), false, 'markdown source was on screen');
    assert.equal((await app.driver.findElements(By.css('.divavodi-message'))).length, 24);
    await shot(app, 'reopened');

    // rename at once, inside the reopen's auto-save window
    await (await waitFor(app, 'button[title="Conversation history"]')).click();
    await waitFor(app, '.divavodi-history-item');
    const item = () => app.driver.findElement(By.css('.divavodi-history-item'));
    await clickRevealed(app.driver, item, 'button[title="Rename"]', { message: 'the Rename button never took a click' });
    const input = await waitFor(app, '.divavodi-history-rename');
    await input.sendKeys('My own title', Key.ENTER);
    const file = path.join(appDataDir(dirs), 'conversations', `${stored.id}.json`);
    await app.driver.wait(async () => existsSync(file) && JSON.parse(readFileSync(file, 'utf8')).title === 'My own title', 15000, 'the rename never reached the file');
    // the reopened messages, unchanged, are never written back over it
    const saved = JSON.parse(readFileSync(file, 'utf8'));
    assert.equal(saved.message_count, 24);
    assert.equal((await commands(app)).filter((c) => c === 'save_conversation').length, 1);
  } finally {
    await app.close({ keepDirs: true });
  }
  // and after a restart it is still the user's
  const again = await launch(dirs, vault);
  try {
    await started(again);
    await (await waitFor(again, 'button[title="Conversation history"]')).click();
    await again.driver.wait(async () => (await again.driver.executeScript(
      `return [...document.querySelectorAll('.divavodi-history-title')].map((e) => e.textContent)`)).includes('My own title'), 15000, 'the title did not last');
  } finally {
    await again.close();
  }
});
