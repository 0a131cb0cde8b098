// The previews in the real window: markdown with properties and vault links, a hostile HTML file,
// a canvas, Word and spreadsheet files made here, a PDF, a presentation and an image.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { launchApp, makeDirs, repoRoot } from './lib/app.mjs';
import { plainSettings, signIn } from './lib/user.mjs';

// The interface's own pinned libraries write the Word and spreadsheet files.
const uiRequire = createRequire(path.join(repoRoot, 'ui', 'package.json'));
const JSZip = uiRequire('jszip');
const XLSX = uiRequire('@e965/xlsx');

const shotDir = process.env.NORVU_SHOTS || path.join(repoRoot, 'e2e', 'out');

let app;
let vault;

// A 64×48 gradient.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAEAAAAAwEAIAAAB+uTcLAAAABGdBTUEAALGPC/xhBQAAACBjSFJNAAB6JgAAgIQAAPoAAACA6AAAdTAAAOpgAAA6mAAAF3CculE8AAAABmJLR0T///////8JWPfcAAAAB3RJTUUH6gwPFTkGG5ImBwAAANFJREFUeNrt28ENhDAMRFGQJiVxgbpyJiVTACgcUsQ/+L8KLK2ssYl3P47en2cTJLnm/G66jLqSc87XHwCzOmDQZdSVdtkBpOQ0A0iJHYAyA2BpTkEo9wCYGQBbU9Cgy6jLDoClmQEoOwBmBsDsAJgZAPM9AOYmDFsZMOgy6krzPQDlFAQzA2BrChp0GXXZATCvImBeRcDcA2BmAMyrCJgdAHMThvkiBnMPgJkBMDMAZgbA7ACYVxEwryJg/kMGZgbAvIqA2QEwMwDmFATzWxDsB7GdstidHJ1zAAAAJXRFWHRkYXRlOmNyZWF0ZQAyMDI2LTEyLTE1VDIxOjU3OjA2KzAwOjAwXuKIuQAAACV0RVh0ZGF0ZTptb2RpZnkAMjAyNi0xMi0xNVQyMTo1NzowNiswMDowMC+/MAUAAAAASUVORK5CYII=',
  'base64',
);

// A one-page PDF whose only text is "Hello PDF".
function pdf() {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    null,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  const stream = 'BT /F1 36 Tf 40 90 Td (Hello PDF) Tj ET';
  objects[3] = `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`;
  let out = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += `${String(o).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

async function docx() {
  const zip = new JSZip();
  zip.file(
    '[Content_Types].xml',
    '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
      '<Default Extension="xml" ContentType="application/xml"/>' +
      '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
  );
  zip.file(
    '_rels/.rels',
    '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
      '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>',
  );
  zip.file(
    'word/_rels/document.xml.rels',
    '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
      '<Relationship Id="rL1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="javascript:document.body.textContent=\'LINK RAN\'" TargetMode="External"/></Relationships>',
  );
  const cell = (t) => `<w:tc><w:p><w:r><w:t>${t}</w:t></w:r></w:p></w:tc>`;
  zip.file(
    'word/document.xml',
    '<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" ' +
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>' +
      '<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t>Quarterly report</w:t></w:r></w:p>' +
      '<w:p><w:hyperlink r:id="rL1"><w:r><w:t>bad link</w:t></w:r></w:hyperlink></w:p>' +
      `<w:tbl><w:tr>${cell('Region')}${cell('Sales')}</w:tr><w:tr>${cell('North')}${cell('1200')}</w:tr></w:tbl>` +
      '</w:body></w:document>',
  );
  return zip.generateAsync({ type: 'nodebuffer' });
}

function xlsx() {
  const wb = XLSX.utils.book_new();
  const drives = XLSX.utils.aoa_to_sheet([
    ['Item', 'Hours', 'Amount'],
    ['a', 14, 230],
    ['b', 12, 83.3],
    ['c', { t: 'n', f: 'B2+B3' }, 72.5],
    ['合计', { t: 'n', f: 'SUM(B2:B4)' }, null],
  ]);
  XLSX.utils.book_append_sheet(wb, drives, 'Drives');
  XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([['<b>not bold</b>']]), 'Notes');
  return XLSX.write(wb, { type: 'buffer', bookType: 'xlsx' });
}

function canvas() {
  return JSON.stringify({
    nodes: [
      { id: 'g', type: 'group', x: -40, y: -60, width: 980, height: 420, label: 'Plan' },
      { id: 'a', type: 'text', x: 0, y: 0, width: 320, height: 180, text: '# Idea\n\nSee [the note](note.md) and **more**.' },
      { id: 'b', type: 'file', x: 520, y: 0, width: 240, height: 70, file: 'docs/report.docx', color: '4' },
      { id: 'c', type: 'link', x: 520, y: 200, width: 240, height: 70, url: 'https://example.com/', color: '6' },
    ],
    edges: [
      { id: 'e1', fromNode: 'a', toNode: 'b', fromSide: 'right', toSide: 'left', color: '1' },
      { id: 'e2', fromNode: 'a', toNode: 'c' },
      { id: 'e3', fromNode: 'a', toNode: 'gone' },
    ],
  });
}

// Everything a hostile page might try from inside the preview frame.
function hostileHtml(assetPng, assetScript) {
  return `<meta http-equiv="refresh" content="0;url=https://example.com/refresh">
<h1 id="t">static</h1>
<p id="r"></p>
<a id="user-link" href="https://example.com/clicked">a link the user clicks</a>
<img src="${assetPng}" onload="window.__img='loaded'" onerror="window.__img='blocked'">
<script src="${assetScript}"></script>
<script>
  const out = [];
  document.getElementById('t').textContent = 'changed by script';
  out.push('ipc:' + typeof window.__NORVU_IPC__);
  try { window.webkit.messageHandlers.norvu.postMessage('{"cmd":"write_file"}'); out.push('handler:reached'); }
  catch (e) { out.push('handler:none'); }
  try { parent.document.title = 'x'; out.push('parent:reached'); } catch (e) { out.push('parent:blocked'); }
  out.push('open:' + (window.open('https://example.com/popup') === null ? 'blocked' : 'opened'));
  try { top.location.href = 'https://example.com/top'; out.push('top:moved'); } catch (e) { out.push('top:blocked'); }
  setTimeout(() => {
    out.push('img:' + window.__img, 'evil:' + (window.__evil || 'no'));
    document.getElementById('r').textContent = out.join(' ');
    location.href = 'https://example.com/location';
  }, 300);
</script>`;
}

const byText = (text) =>
  By.xpath(`//*[normalize-space(.)=${JSON.stringify(text)} and not(*[normalize-space(.)=${JSON.stringify(text)}])]`);

function openerLog() {
  const file = path.join(app.dirs.root, 'opener.log');
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
}

async function snap(name) {
  await app.quiet();
  mkdirSync(shotDir, { recursive: true });
  const png = await app.driver.takeScreenshot();
  const file = path.join(shotDir, `${name}.png`);
  writeFileSync(file, Buffer.from(png, 'base64'));
  return file;
}

async function waitFor(locator, timeout = 15000) {
  await app.driver.wait(async () => (await app.driver.findElements(locator)).length > 0, timeout, `${locator} never showed`);
  return app.driver.findElement(locator);
}

const headerTitle = () => app.driver.executeScript('return document.querySelector(".protyle__header-title")?.textContent');

// Opens a file at the vault's top by clicking its row in the file tree. After the driver
// leaves a frame its first click can be lost, so the click is repeated until the file opens.
async function open(name) {
  const css = `.tree-node[data-node-path="${path.join(vault, name)}"] .tree-node__content`;
  for (let attempt = 0; attempt < 3; attempt++) {
    await (await waitFor(By.css(css))).click();
    try {
      await app.driver.wait(async () => (await headerTitle()) === name, 3000);
      return;
    } catch {}
  }
  throw new Error(`${name} never opened`);
}

async function setTheme(mode) {
  await app.reload(`localStorage.setItem('norvu-theme-mode', arguments[0])`, mode);
  await (await waitFor(By.css('.sidebar__item[data-view="files"]'))).click();
}

// Runs `fn` inside the first frame matching `css`, then returns to the app page.
async function inFrame(css, fn) {
  const frame = await waitFor(By.css(css));
  await app.driver.switchTo().frame(frame);
  try {
    return await fn();
  } finally {
    await app.driver.switchTo().defaultContent();
  }
}

before(async () => {
  const dirs = await makeDirs();
  signIn(dirs.home);
  vault = path.join(dirs.root, 'vault');
  mkdirSync(vault, { recursive: true });
  writeFileSync(
    path.join(vault, 'note.md'),
    '---\ntags: [alpha, beta]\ndraft: false\ncount: 007\ntitle: \'Hi\'\nlimit: Infinity\n---\n# Front matter note\n\n' +
      'Open [my other note](<my note.md>) or [the plan](笔记.md).\n\n- [x] done\n- [ ] todo\n\n```js\nconst x = 1;\n```\n',
  );
  writeFileSync(path.join(vault, 'my note.md'), '# The other note\n\nReached through a link with a space.\n\n- a point\n\n1. a step\n');
  writeFileSync(path.join(vault, '笔记.md'), '# 笔记\n');
  writeFileSync(path.join(vault, 'pixel.png'), PNG);
  writeFileSync(path.join(vault, 'evil.js'), 'window.__evil = "ran"; document.title = "EVIL";');
  const asset = (p) => 'norvu-asset://localhost' + p.split('/').map(encodeURIComponent).join('/');
  writeFileSync(path.join(vault, 'attack.html'), hostileHtml(asset(path.join(vault, 'pixel.png')), asset(path.join(vault, 'evil.js'))));
  writeFileSync(path.join(vault, 'board.canvas'), canvas());
  writeFileSync(path.join(vault, 'report.docx'), await docx());
  writeFileSync(path.join(vault, 'drives.xlsx'), xlsx());
  writeFileSync(path.join(vault, 'paper.pdf'), pdf());
  writeFileSync(path.join(vault, 'deck.pptx'), Buffer.from('PK\u0003\u0004 not really a deck'));
  app = await launchApp({ dirs, fakeClaude: true, settings: plainSettings(vault) });
  await (await waitFor(By.css('.sidebar__item[data-view="files"]'))).click();
});

after(async () => {
  await app?.close();
});

test('markdown: the properties show in order and a vault link with a space opens the note', async () => {
  await open('note.md');
  await waitFor(By.css('.properties-panel__row'));
  const rows = await app.driver.executeScript(
    `return [...document.querySelectorAll('.properties-panel__row')].map((r) => r.textContent)`,
  );
  assert.deepEqual(rows, ['tagsalphabeta', 'draft✗', 'count7', 'titleHi', 'limitInfinity']);
  assert.equal(
    await app.driver.executeScript(`return getComputedStyle(document.querySelector('.markdown-body ul')).listStyleType`),
    'none',
  );
  await snap('markdown-light');
  await app.driver.findElement(By.linkText('my other note')).click();
  await waitFor(byText('The other note'));
  assert.equal(await app.driver.getCurrentUrl(), 'norvu-app://localhost/');
  // lists keep their markers; a task list has none
  const markers = await app.driver.executeScript(
    `return ['ul', 'ol'].map((tag) => getComputedStyle(document.querySelector('.markdown-body ' + tag)).listStyleType)`,
  );
  assert.deepEqual(markers, ['disc', 'decimal']);
  await open('note.md');
  await app.driver.findElement(By.linkText('the plan')).click();
  await waitFor(By.xpath('//h1[normalize-space(.)="笔记"]'));
});

test('HTML: a hostile page changes only its own text and opens nothing', async () => {
  await open('attack.html');
  const seen = await inFrame('iframe[title="HTML Preview"]', async () => {
    await app.driver.wait(async () => (await app.driver.findElement(By.id('r')).getText()) !== '', 10000);
    return {
      title: await app.driver.findElement(By.id('t')).getText(),
      result: await app.driver.findElement(By.id('r')).getText(),
    };
  });
  assert.equal(seen.title, 'changed by script');
  assert.equal(seen.result, 'ipc:undefined handler:none parent:blocked open:blocked top:blocked img:blocked evil:no');
  // The refresh (at load) and the location change (with the result) were
  // tried before the result showed; what they asked for has been decided.
  await app.fence();
  assert.equal(await app.driver.getCurrentUrl(), 'norvu-app://localhost/');
  assert.notEqual(await app.driver.getTitle(), 'EVIL');
  assert.deepEqual(openerLog().filter((l) => l.includes('example.com')), []);
  await snap('html-light');
  // A link the user clicks is what reaches the system browser.
  await inFrame('iframe[title="HTML Preview"]', async () => {
    await app.driver.findElement(By.id('user-link')).click();
  });
  await app.driver.wait(() => openerLog().some((l) => l.endsWith('https://example.com/clicked')), 10000);
  assert.deepEqual(openerLog().filter((l) => l.includes('example.com')), ['-\thttps://example.com/clicked']);
});

test('canvas: cards and edges render, fitted, and the wheel zooms', async () => {
  await open('board.canvas');
  await waitFor(By.css('.canvas-node--file'));
  assert.equal(await app.driver.findElement(By.css('.canvas-node__file')).getText(), '📄 report.docx');
  assert.equal((await app.driver.findElements(By.css('.canvas-preview__edges path'))).length, 2);
  const label = () => app.driver.findElement(By.css('.canvas-preview__zoom')).getText();
  const fitted = await label();
  assert.match(fitted, /^\d+%$/);
  await snap('canvas-light');
  await app.driver.executeScript(`
    const view = document.querySelector('.canvas-preview');
    const r = view.getBoundingClientRect();
    view.dispatchEvent(new WheelEvent('wheel', { deltaY: -100, clientX: r.left + 10, clientY: r.top + 10, bubbles: true, cancelable: true }));`);
  await app.driver.wait(async () => (await label()) !== fitted, 15000);
  await app.driver.findElement(byText('+')).click();
  await snap('canvas-zoomed');
  // A link inside a card routes like a note's link and never moves the window.
  await app.driver.findElement(By.css('.canvas-node__text a')).click();
  await waitFor(By.css('.properties-panel'));
  assert.equal(await app.driver.getCurrentUrl(), 'norvu-app://localhost/');
});

test('Word: a document made here shows its table on a white page; its script link is gone', async () => {
  await open('report.docx');
  const page = await inFrame('iframe[title="Word Document Preview"]', async () => {
    await waitFor(By.css('td'));
    return app.driver.executeScript(`return {
      cells: [...document.querySelectorAll('td')].map((td) => td.textContent),
      href: document.querySelector('a') && document.querySelector('a').getAttribute('href'),
      border: getComputedStyle(document.querySelector('td')).borderTopWidth,
      collapse: getComputedStyle(document.querySelector('table')).borderCollapse,
      bg: getComputedStyle(document.body).backgroundColor }`);
  });
  assert.deepEqual(page.cells, ['Region', 'Sales', 'North', '1200']);
  assert.equal(page.href, null);
  assert.equal(page.border, '1px');
  assert.equal(page.collapse, 'collapse');
  assert.equal(page.bg, 'rgb(255, 255, 255)');
  await snap('docx-light');
});

test('spreadsheet: computed values, the total row and escaped text', async () => {
  await open('drives.xlsx');
  const read = () =>
    inFrame('iframe[title="Spreadsheet Preview"]', async () => {
      await waitFor(By.css('table'));
      return app.driver.executeScript(
        `return [...document.querySelectorAll('tr')].map((tr) => [...tr.children].map((c) => c.textContent))`,
      );
    });
  assert.deepEqual(await read(), [
    ['Item', 'Hours', 'Amount'],
    ['a', '14', '230'],
    ['b', '12', '83.3'],
    ['c', '26', '72.5'],
    ['合计', '52', '385.8'],
  ]);
  await snap('xlsx-light');
  // A script click: the driver's first real click after leaving a frame can be lost.
  await app.driver.executeScript(
    `[...document.querySelectorAll('.xlsx-preview__tabs button')].find((b) => b.textContent === 'Notes').click()`,
  );
  await app.driver.wait(async () => JSON.stringify(await read()) === JSON.stringify([['<b>not bold</b>']]), 15000);
});

test('PDF, presentation and image', async () => {
  await open('paper.pdf');
  const src = await (await waitFor(By.css('iframe[title="PDF Preview"]'))).getAttribute('src');
  assert.ok(src.startsWith('norvu-asset://localhost/'), src);
  // the built-in viewer's own frame is left alone: driving into it while it
  // draws can leave the page too busy to answer the driver
  await snap('pdf');
  assert.equal(await app.driver.getCurrentUrl(), 'norvu-app://localhost/');

  await open('deck.pptx');
  await waitFor(byText('PowerPoint Presentation'));
  await waitFor(byText('Browser preview is not available for this file type.'));
  await snap('pptx-fallback');

  await open('pixel.png');
  const img = await waitFor(By.css('.image-preview img'));
  await app.driver.wait(async () => (await img.getAttribute('naturalWidth')) === '64', 15000);
  await snap('image-light');
});

test('an asset never becomes the window\'s document; a link to another app page does not reload it', async () => {
  await app.driver.executeScript('window.__stay = 1; location.href = arguments[0];', 'norvu-asset://localhost' + path.join(vault, 'my%20note.md'));
  await app.fence();
  assert.equal(await app.driver.getCurrentUrl(), 'norvu-app://localhost/');
  assert.equal(await app.driver.executeScript('return window.__stay'), 1);
  await app.driver.executeScript(`
    const a = document.createElement('a');
    a.href = 'norvu-app://localhost/index.html?again'; a.id = 'again'; a.textContent = 'again';
    a.style = 'position:fixed;top:300px;left:300px;z-index:99999;background:#fff';
    document.body.appendChild(a);`);
  await app.driver.findElement(By.id('again')).click();
  await app.fence();
  assert.equal(await app.driver.getCurrentUrl(), 'norvu-app://localhost/');
  assert.equal(await app.driver.executeScript('return window.__stay'), 1);
  await app.driver.executeScript("document.getElementById('again').remove()");
});

test('dark theme: the HTML page follows it, Word and spreadsheet pages stay light', async () => {
  await setTheme('dark');
  await open('attack.html');
  const bg = await inFrame('iframe[title="HTML Preview"]', () =>
    app.driver.executeScript('return getComputedStyle(document.body).backgroundColor'),
  );
  assert.equal(bg, 'rgb(30, 30, 30)');
  await snap('html-dark');
  await open('note.md');
  await snap('markdown-dark');
  await open('board.canvas');
  await waitFor(By.css('.canvas-node'));
  await snap('canvas-dark');
  await open('report.docx');
  await inFrame('iframe[title="Word Document Preview"]', () => waitFor(By.css('td')));
  await snap('docx-dark');
  await open('drives.xlsx');
  await inFrame('iframe[title="Spreadsheet Preview"]', () => waitFor(By.css('td')));
  await snap('xlsx-dark');
});
