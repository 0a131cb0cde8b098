// Sign-in in the real application: the sign-in page through the opener,
// norvu://auth links handed over by a second launch or given to a cold start,
// the real identity client against a local stand-in of the service, the
// session across a restart, and signing out. Screenshots into e2e/out/.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { launchApp, makeDirs, runAppProcess } from './lib/app.mjs';
import { startIdentityService } from './lib/identity.mjs';
import { plainSettings, signIn } from './lib/user.mjs';

const LOGIN_PAGE = process.env.VITE_NORVU_LOGIN_URL ?? 'https://norvu.kestrelmoorlab.com';

let fake;
let dirs;
let app;

before(async () => {
  fake = await startIdentityService();
  fake.addCustomToken('good-token', { uid: 'u-north', email: 'north@example.com', displayName: 'North Star' });
  fake.addCustomToken('cold-token', { uid: 'u-cold', email: 'cold@example.com' });
  dirs = await readyDirs();
  app = await launch(dirs);
});

after(async () => {
  await app?.close();
  await fake?.close();
});

// The tool ready and a vault set, so no start-up dialog covers the sidebar.
async function readyDirs() {
  const d = await makeDirs();
  signIn(d.home);
  await mkdir(path.join(d.root, 'Vault'));
  return d;
}

function launch(d, opts = {}) {
  return launchApp({
    dirs: d,
    fakeClaude: true,
    settings: plainSettings(path.join(d.root, 'Vault')),
    env: { NORVU_TEST_AUTH_EMULATOR: fake.url },
    ...opts,
  });
}

// What the sidebar's user control shows.
function userBlock(a) {
  return a.driver.executeScript(`
    const el = document.querySelector('.sidebar__user');
    if (!el) return null;
    const kind = ['loading', 'signin', 'signed-in'].find((k) => el.classList.contains('sidebar__user--' + k));
    return {
      kind,
      title: el.getAttribute('title'),
      initials: el.querySelector('.sidebar__avatar--initials')?.textContent ?? null,
      text: el.textContent,
      signOutButton: !!el.querySelector('button[title="Sign out"]'),
    };`);
}

async function waitUser(a, kind, timeout = 20000) {
  let last;
  try {
    await a.driver.wait(async () => (last = await userBlock(a))?.kind === kind, timeout);
  } catch {
    throw new Error(`user control never became ${kind}; last ${JSON.stringify(last)}`);
  }
  return last;
}

// A second launch with the link: the real hand-over to the running window.
async function openLink(url) {
  const second = await runAppProcess([url], app.env);
  assert.equal(second.code, 0, second.stderr);
}

const storedUser = (a) =>
  a.driver.executeScript('return JSON.parse(localStorage.getItem("norvu-auth") || "null")');

async function snap(a, name) {
  await a.quiet();
  const file = await a.screenshot(name);
  console.log(`screenshot ${file}`);
}

test('"Sign in" opens the sign-in page through the opener', async () => {
  const shown = await waitUser(app, 'signin');
  assert.equal(shown.title, 'Sign in');
  assert.equal(shown.text, 'Sign in');
  await app.driver.findElement(By.css('.sidebar__user--signin')).click();
  const log = app.env.NORVU_TEST_OPENER_LOG;
  await app.driver.wait(() => existsSync(log), 10000, 'the opener was never asked');
  assert.deepEqual(readFileSync(log, 'utf8').split('\n').filter(Boolean), [`-\t${LOGIN_PAGE}/login?from=app`]);
});

test('a link without a token asks nothing; a refused token leaves "Sign in"', async () => {
  await openLink('norvu://auth?email=north%40example.com&uid=u-north');
  await openLink('norvu://auth?idToken=forged&email=north%40example.com&displayName=North%20Star&uid=u-north');
  await app.driver.wait(() => fake.callsTo('signInWithCustomToken').length > 0, 15000, 'the service was never asked');
  await app.fence();
  // the empty token came first and never reached the service
  assert.deepEqual(
    fake.callsTo('signInWithCustomToken').map((c) => c.body.token),
    ['forged'],
  );
  const shown = await userBlock(app);
  assert.equal(shown.kind, 'signin');
  assert.equal((await storedUser(app)).state.user, null);
});

test('a valid token signs in and shows the initials; collapsed shows the avatar only', async () => {
  await openLink('norvu://auth?idToken=good-token&email=someone%40else.com&uid=not-this-one');
  const shown = await waitUser(app, 'signed-in');
  assert.equal(shown.initials, 'NS');
  assert.equal(shown.title, 'North Star');
  assert.equal(shown.text, 'NSNorth Starnorth@example.com');
  // the user is the service's, not the link's
  assert.deepEqual((await storedUser(app)).state.user, {
    uid: 'u-north',
    email: 'north@example.com',
    displayName: 'North Star',
    photoURL: null,
  });
  assert.ok(fake.callsTo('accounts:lookup').length > 0);
  // no remote helper frame or script: nothing was handed to the opener but the sign-in page
  assert.equal(await app.driver.executeScript('return document.querySelectorAll("iframe").length'), 0);
  assert.deepEqual(readFileSync(app.env.NORVU_TEST_OPENER_LOG, 'utf8').split('\n').filter(Boolean), [
    `-\t${LOGIN_PAGE}/login?from=app`,
  ]);
  await app.driver.actions().move({ origin: app.driver.findElement(By.css('.sidebar__user')) }).perform();
  await snap(app, 'signin-signed-in');

  await app.driver.findElement(By.css('.sidebar__collapse')).click();
  const collapsed = await userBlock(app);
  assert.deepEqual([collapsed.kind, collapsed.text, collapsed.signOutButton], ['signed-in', 'NS', false]);
  await snap(app, 'signin-collapsed');
  await app.driver.findElement(By.css('.sidebar__collapse')).click();
});

test('the session survives a restart', async () => {
  await app.close({ keepDirs: true });
  app = await launch(dirs);
  const shown = await waitUser(app, 'signed-in');
  assert.equal(shown.initials, 'NS');
});

test('"Sign out of Norvu?": the backdrop keeps the user, "Sign Out" signs out for good', async () => {
  const row = () => app.driver.findElement(By.css('.sidebar__user'));
  const openDialog = async () => {
    await app.driver.actions().move({ origin: row() }).perform();
    await app.driver.findElement(By.css('button[title="Sign out"]')).click();
    await app.driver.wait(async () => (await app.driver.findElements(By.css('.modal-overlay'))).length === 1, 15000);
  };
  const dialogOpen = async () => (await app.driver.findElements(By.css('.modal-overlay'))).length > 0;

  await waitUser(app, 'signed-in');
  await openDialog();
  const texts = await app.driver.executeScript(
    'const m = document.querySelector(".modal-content"); return [m.querySelector(".modal-header").textContent, m.querySelector(".modal-body").textContent, [...m.querySelectorAll("button")].map((b) => b.textContent), m.getBoundingClientRect().width]',
  );
  assert.deepEqual(texts.slice(0, 3), ['Sign Out', 'Sign out of Norvu?', ['Cancel', 'Sign Out']]);
  assert.ok(texts[3] <= 260, `box ${texts[3]} px wide`);
  await snap(app, 'signin-signout-dialog');

  // a click on the dimmed backdrop, far from the box
  const overlay = app.driver.findElement(By.css('.modal-overlay'));
  await app.driver.actions().move({ origin: overlay, x: -500, y: -300 }).click().perform();
  assert.equal(await dialogOpen(), false);
  assert.equal((await userBlock(app)).kind, 'signed-in');

  await openDialog();
  await app.driver.findElement(By.css('.modal-button--confirm')).click();
  await waitUser(app, 'signin', 10000);
  assert.equal(await dialogOpen(), false);
  assert.equal((await storedUser(app)).state.user, null);

  // the service's own session ended too
  await app.close({ keepDirs: true });
  app = await launch(dirs);
  await waitUser(app, 'signin');
});

test('a cold start with a sign-in link signs in', async () => {
  const cold = await launch(await readyDirs(), { args: ['norvu://auth?idToken=cold-token'] });
  try {
    const shown = await waitUser(cold, 'signed-in');
    assert.deepEqual([shown.initials, shown.title, shown.text], ['C', 'cold@example.com', 'Ccold@example.com']);
  } finally {
    await cold.close();
  }
});
