import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.hoisted(() => {
  process.env.TZ = 'Asia/Kolkata';
});

import JSZip from 'jszip';
import { HyperFormula } from 'hyperformula';
import { utils, write } from '@e965/xlsx';
import { setupHarness } from '../test/harness';
import type { FakeBridge } from '../test/fakeBridge';
import { DocxPreview } from './DocxPreview';
import { XlsxPreview } from './XlsxPreview';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = setupHarness();
});

const W =
  'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';

/** A minimal .docx: one paragraph with a link per target, then a one-row table. */
async function docx(text: string, links: string[] = []): Promise<string> {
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
  const rels = links
    .map(
      (href, i) =>
        `<Relationship Id="rL${i}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="${href.replace(/&/g, '&amp;')}" TargetMode="External"/>`,
    )
    .join('');
  zip.file(
    'word/_rels/document.xml.rels',
    `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${rels}</Relationships>`,
  );
  const linkRuns = links
    .map((_, i) => `<w:hyperlink r:id="rL${i}"><w:r><w:t>link${i}</w:t></w:r></w:hyperlink>`)
    .join('');
  zip.file(
    'word/document.xml',
    `<?xml version="1.0"?><w:document ${W}><w:body><w:p><w:r><w:t>${text}</w:t></w:r>${linkRuns}</w:p>` +
      '<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell A</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>cell B</w:t></w:r></w:p></w:tc></w:tr></w:tbl>' +
      '</w:body></w:document>',
  );
  return zip.generateAsync({ type: 'base64' });
}

const frameDoc = (title: string) => screen.getByTitle(title).getAttribute('srcdoc') ?? '';

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('DocxPreview', () => {
  it('converts the document with its table and keeps only safe links', async () => {
    const b64 = await docx('Hello', ['javascript:alert(1)', 'https://example.com/?a=1&b=2', 'mailto:x@y.z']);
    bridge.on('read_file_base64', () => b64);
    render(<DocxPreview path="/v/report.docx" />);
    expect(screen.getByText('Loading document...')).toBeTruthy();
    await waitFor(() => screen.getByTitle('Word Document Preview'));
    const frame = screen.getByTitle('Word Document Preview');
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts');
    const page = new DOMParser().parseFromString(frameDoc('Word Document Preview'), 'text/html');
    expect([...page.querySelectorAll('td')].map((td) => td.textContent)).toEqual(['cell A', 'cell B']);
    expect([...page.querySelectorAll('a')].map((a) => a.getAttribute('href'))).toEqual([
      null,
      'https://example.com/?a=1&b=2',
      'mailto:x@y.z',
    ]);
    expect(bridge.callsOf('read_file_base64')[0].args).toEqual({ path: '/v/report.docx' });
  });

  it('drops a conversion that ends after the path changed', async () => {
    const slow = deferred<string>();
    const [first, second] = [await docx('first'), await docx('second')];
    bridge.on('read_file_base64', ({ path }) => (path === '/v/a.docx' ? slow.promise : second));
    const { rerender } = render(<DocxPreview path="/v/a.docx" />);
    rerender(<DocxPreview path="/v/b.docx" />);
    await waitFor(() => expect(frameDoc('Word Document Preview')).toContain('second'));
    await act(async () => slow.resolve(first));
    await new Promise((r) => setTimeout(r, 50));
    expect(frameDoc('Word Document Preview')).toContain('second');
    expect(frameDoc('Word Document Preview')).not.toContain('first');
  });

  it('a file it cannot read or convert shows the failure with the open button', async () => {
    bridge.on('read_file_base64', () => btoa('not a zip'));
    bridge.on('plugin:opener|open_path', () => null);
    render(<DocxPreview path="/v/old.doc" />);
    await waitFor(() => screen.getByText(/^Failed to preview: /));
    fireEvent.click(screen.getByText('Open in System App'));
    await waitFor(() => expect(bridge.callsOf('plugin:opener|open_path')[0]?.args).toEqual({ path: '/v/old.doc' }));
  });
});

function workbook(sheets: Record<string, unknown[][]>): string {
  const wb = utils.book_new();
  for (const [name, rows] of Object.entries(sheets)) utils.book_append_sheet(wb, utils.aoa_to_sheet(rows), name);
  return write(wb, { type: 'base64', bookType: 'xlsx' });
}

describe('XlsxPreview', () => {
  it('shows computed values; tabs only with more than one sheet, in workbook order', async () => {
    bridge.on('read_file_base64', ({ path }) =>
      path === '/v/one.xlsx'
        ? workbook({ Only: [['a'], [1]] })
        : workbook({
            First: [
              ['x', 'y'],
              [2, { t: 'n', f: 'A2*21' }],
            ],
            Second: [['<i>two</i>']],
            Third: [['3']],
          }),
    );
    const { container, rerender } = render(<XlsxPreview path="/v/one.xlsx" />);
    await waitFor(() => screen.getByTitle('Spreadsheet Preview'));
    expect(container.querySelector('.xlsx-preview__tabs')).toBeNull();

    rerender(<XlsxPreview path="/v/three.xlsx" />);
    await waitFor(() => expect(container.querySelectorAll('.xlsx-preview__tabs button')).toHaveLength(3));
    const tabs = [...container.querySelectorAll('.xlsx-preview__tabs button')];
    expect(tabs.map((t) => [t.textContent, t.classList.contains('toggle-btn--active')])).toEqual([
      ['First', true],
      ['Second', false],
      ['Third', false],
    ]);
    expect(frameDoc('Spreadsheet Preview')).toContain('<td>2</td><td>42</td>');
    fireEvent.click(tabs[1]);
    expect(frameDoc('Spreadsheet Preview')).toContain('<th>&lt;i&gt;two&lt;/i&gt;</th>');
    expect(container.querySelector('.xlsx-preview__banner')).toBeNull();
  });

  it("a sheet beyond the engine's limit shows the banner and the table", async () => {
    const rows: unknown[][] = [['n']];
    for (let i = 1; i <= 40000; i++) rows.push([i]);
    bridge.on('read_file_base64', () => workbook({ Big: rows }));
    const { container } = render(<XlsxPreview path="/v/big.xlsx" />);
    // 40,000 rows through the engine: seconds alone, tens of seconds beside a full run on a busy machine
    await waitFor(() => screen.getByTitle('Spreadsheet Preview'), { timeout: 60000 });
    expect(container.querySelector('.xlsx-preview__banner')!.textContent).toBe(
      '⚠ Formula engine error (formulas may show blank): Sheet size limit exceeded',
    );
    expect(frameDoc('Spreadsheet Preview')).toContain('<td>40000</td>');
  }, 90000);

  it('destroys the engine on unmount, and one built for a read that ends after unmount', async () => {
    const built = vi.spyOn(HyperFormula, 'buildFromSheets');
    const destroyed = vi.spyOn(HyperFormula.prototype, 'destroy');
    bridge.on('read_file_base64', () => workbook({ S: [[1]] }));
    const first = render(<XlsxPreview path="/v/a.xlsx" />);
    await waitFor(() => screen.getByTitle('Spreadsheet Preview'));
    first.unmount();
    expect(destroyed).toHaveBeenCalledTimes(built.mock.calls.length);

    const slow = deferred<string>();
    bridge.on('read_file_base64', () => slow.promise);
    const second = render(<XlsxPreview path="/v/b.xlsx" />);
    second.unmount();
    await act(async () => slow.resolve(workbook({ S: [[1]] })));
    await new Promise((r) => setTimeout(r, 20));
    expect(destroyed.mock.calls.length).toBe(built.mock.calls.length);
  });

  it('a file that cannot be read shows the failure panel', async () => {
    bridge.on('read_file_base64', () => {
      throw 'No such file or directory (os error 2)';
    });
    render(<XlsxPreview path="/v/gone.xlsx" />);
    await waitFor(() => screen.getByText('Failed to preview: No such file or directory (os error 2)'));
    expect(screen.getByText('Open in System App').className).toBe('b3-button');
  });
});
