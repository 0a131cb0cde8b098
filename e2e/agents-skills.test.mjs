// The Agents and Skills pages in the real application, over a real vault, and an epic
// whose file names an unsafe id being deleted through the project store.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { By, until } from 'selenium-webdriver';
import { launchApp, makeDirs } from './lib/app.mjs';
import { plainSettings, signIn } from './lib/user.mjs';

const SHOTS = process.env.NORVU_SHOTS_DIR;

function put(root, rel, text) {
  mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
  writeFileSync(path.join(root, rel), text);
}

const LONG_PROMPT = `${'Read the change, then say what to fix first. '.repeat(3)}🦉🦉🦉 and nothing after`;

let app;
let vault;
before(async () => {
  const dirs = await makeDirs();
  signIn(dirs.home);
  vault = path.join(dirs.root, 'Vault');
  put(vault, '.claude/agents/reviewer.md',
    `---\nid: reviewer\nname: Reviewer\nrole: code reviewer\navatar: 🦉\nequipped-skills: [tidy, gone]\nallowed-skill-types: [writing, coding]\n---\n\n${LONG_PROMPT}\n`);
  put(vault, '.claude/agents/no-id.md', '---\nname: true\nrole: 42\n---\n\n');
  put(vault, '.claude/skills/tidy/SKILL.md', '---\ntype: writing\n---\n\n# Tidy Prose\n\nShorter sentences.\n');
  put(vault, '.claude/skills/lint.md', '---\nname: Lint\ntype: coding\n---\n\nCheck the code.\n');
  put(vault, 'keep.md', 'keep me');
  put(vault, 'projects/evil/epic.md', '---\nid: ..\ntitle: Unsafe\n---\n\nThis epic names the vault as its id.\n');
  put(vault, 'projects/evil/stories/s1.md', '---\nid: s1\n---\n\n');
  put(vault, 'projects/blank/epic.md', '---\nid:\ntitle: Blank id\n---\n\n');
  put(vault, 'projects/other/epic.md', '---\nid: other\ntitle: Other\n---\n\n');
  app = await launchApp({ dirs, fakeClaude: true, settings: plainSettings(vault) });
  await app.driver.wait(until.elementLocated(By.css('.sidebar__item[data-view="agents"]')), 20000, 'the sidebar never showed');
});
after(async () => {
  await app?.close();
});

async function shot(name) {
  await app.quiet();
  const file = await app.screenshot(name);
  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    copyFileSync(file, path.join(SHOTS, `${name}.png`));
  }
}

async function openView(id) {
  await app.driver.findElement(By.css(`.sidebar__item[data-view="${id}"]`)).click();
}

// Each card as the user reads it: lines of text, blanks squeezed.
async function cardTexts() {
  return app.driver.executeScript(
    `return [...document.querySelectorAll('[data-testid="agent-card"]')].map((c) => c.innerText.replace(/[ \\t]+/g, ' '));`,
  );
}

test("the vault's agents show with the skills they have and may take", async () => {
  await openView('agents');
  let cards = [];
  // Agents and skills load independently: wait for both, not just the first card.
  await app.driver.wait(
    async () => (cards = await cardTexts()).some((t) => t.includes('Reviewer') && t.includes('Tidy Prose')),
    15000,
    'no Reviewer card with its skills',
  );
  assert.equal(cards.length, 2, cards.join('\n---\n'));
  const [unnamed, reviewer] = cards;
  assert.match(reviewer, /Equipped Skills \(1\)\s+Tidy Prose\s/);
  assert.match(reviewer, /Available Skills \(1\)\s+Lint\s*\+/);
  assert.match(reviewer, /Allowed Skill Types\s+Writing\s+Coding/);
  const shownPrompt = [...LONG_PROMPT].slice(0, 150).join('') + '...';
  assert.ok(reviewer.includes(shownPrompt), reviewer);
  assert.match(unnamed, /^🤖\s+true\s+42/);
  assert.match(unnamed, /No skills equipped/);
  assert.equal(await app.driver.findElement(By.css('.pm-skill-badge__add')).getAttribute('title'), 'Equip skill');
  await shot('agents-page');
});

test('the installed defaults show on the Skills page by their display names', async () => {
  await openView('skills');
  const rows = () =>
    app.driver.executeScript(
      `return [...document.querySelectorAll('.skills-view__item')].map((r) => [
        r.querySelector('.skills-view__item-name').textContent, r.querySelector('.skills-view__item-slug').textContent]);`,
    );
  let got = [];
  await app.driver.wait(async () => (got = await rows()).length > 0, 15000, 'no skills listed');
  assert.deepEqual(got, [
    ['Daily Review', 'daily-review'],
    ['Note To Tasks', 'note-to-tasks'],
    ['Summarise Note', 'summarise-note'],
  ]);
  // the vault's own skills are not the tool's
  assert.equal(got.some(([name]) => name === 'Lint' || name === 'Tidy Prose'), false);
  await shot('skills-page');
});

test('deleting epics whose files hold unsafe ids removes only their own folders', async () => {
  const result = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    (async () => {
      const store = window.__NORVU_PROJECT_STORE__;
      if (!store) return { error: 'no store' };
      await store.getState().loadProjects();
      const loaded = store.getState().projects.map((p) => [p.id, p.filePath]);
      await store.getState().deleteItem('..');
      await store.getState().deleteItem('');
      for (const p of store.getState().projects.filter((p) => p.id !== 'other')) await store.getState().deleteItem(p.id);
      return { loaded, left: store.getState().projects.map((p) => p.id) };
    })().then(done, (e) => done({ error: String(e) }));
  `);
  assert.deepEqual(result, {
    loaded: [
      ['blank', 'projects/blank/epic.md'],
      ['evil', 'projects/evil/epic.md'],
      ['other', 'projects/other/epic.md'],
    ],
    left: ['other'],
  });
  assert.deepEqual(readdirSync(path.join(vault, 'projects')), ['other']);
  assert.ok(existsSync(path.join(vault, 'keep.md')));
  assert.ok(existsSync(path.join(vault, '.claude/agents/reviewer.md')));
  assert.ok(existsSync(path.join(vault, 'projects/other/epic.md')));
});

test('the back end refuses to delete a folder named through . or ..', async () => {
  for (const rel of ['projects/other/..', 'projects/.', 'projects/./other']) {
    const r = await app.invokeRaw('delete_directory', { path: path.join(vault, '') + '/' + rel });
    assert.deepEqual(r, { ok: false, error: 'Failed to delete directory: Invalid argument (os error 22)' }, rel);
  }
  assert.ok(existsSync(path.join(vault, 'projects/other/epic.md')));
  assert.ok(existsSync(path.join(vault, 'keep.md')));
});
