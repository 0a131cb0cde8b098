import { describe, expect, it, vi } from 'vitest';

// Dates must reach the engine as the same serial in every zone: run away from UTC so the check can fail.
vi.hoisted(() => {
  process.env.TZ = 'America/New_York';
});

import { HyperFormula } from 'hyperformula';
import { read, utils, write, type CellObject, type WorkBook, type WorkSheet } from '@e965/xlsx';
import {
  ENGINE_MAX_ROWS,
  evaluateSheet,
  escapeHtml,
  sheetDocument,
  sheetTable,
  stripFormulaPrefixes,
  usedRange,
  type CellEngine,
} from './sheetTable';

type Cell = string | number | boolean | null | { f: string } | CellObject;

/** A workbook written to .xlsx bytes and read back the way the preview reads files. */
function roundTrip(
  sheets: Record<string, Cell[][]>,
  extra: (name: string, ws: WorkSheet) => void = () => {},
): WorkBook {
  const wb = utils.book_new();
  for (const [name, rows] of Object.entries(sheets)) {
    const ws = utils.aoa_to_sheet(
      rows.map((row) =>
        row.map((c) => (c && typeof c === 'object' && 'f' in c && !('t' in c) ? { t: 'n', f: c.f } : c)),
      ),
    );
    extra(name, ws);
    utils.book_append_sheet(wb, ws, name);
  }
  const b64 = write(wb, { type: 'base64', bookType: 'xlsx' });
  return read(b64, { type: 'base64', cellFormula: true, cellNF: true, cellDates: true });
}

function engineFor(wb: WorkBook): HyperFormula {
  const grids: Record<string, ReturnType<typeof evaluateSheet>> = {};
  for (const name of wb.SheetNames) grids[name] = evaluateSheet(wb.Sheets[name]);
  return HyperFormula.buildFromSheets(grids, { licenseKey: 'gpl-v3' });
}

/** The table as rows of cell texts, parsed back from the markup. */
function cells(markup: string): string[][] {
  const doc = new DOMParser().parseFromString(markup, 'text/html');
  return [...doc.querySelectorAll('tr')].map((tr) => [...tr.children].map((td) => td.textContent ?? ''));
}

function render(wb: WorkBook, name = wb.SheetNames[0], engine: CellEngine | null = engineFor(wb)) {
  return sheetTable(wb.Sheets[name], engine, name);
}

describe('the time zone of this run', () => {
  it('is not UTC', () => {
    expect(new Date(2024, 0, 1).getTimezoneOffset()).not.toBe(0);
  });
});

describe('total rows', () => {
  const hours = [14, 12, 16, 12, 8, 3, 4, 4, 7, 0];
  const amounts = [230, 83.3, 72.5, 85.6, 348.1, 80.9, 80.7, 79.4, 112.1, 0];

  const drives = (total: Cell[]) => {
    const rows: Cell[][] = [['Name', 'Hours', 'Amount']];
    hours.forEach((h, i) => rows.push([`p${i}`, h, amounts[i]]));
    rows.push(total);
    return roundTrip({ Drives: rows, Other: [['x']] });
  };

  it('fills the empty cells of the 合计 row with the sums above', () => {
    const wb = drives(['合计', null, null]);
    expect(cells(render(wb, 'Drives', null)).at(-1)).toEqual(['合计', '80', '1172.6']);
  });

  it("SUM formulas stored without results show the engine's sums", () => {
    const wb = drives(['合计', { f: 'SUM(B2:B11)' }, { f: 'SUM(C2:C11)' }]);
    expect(cells(render(wb, 'Drives')).at(-1)).toEqual(['合计', '80', '1172.6']);
  });

  it.each([
    ['Total', true],
    ['  TOTAL  ', true],
    ['Grand  Total', true],
    ['subtotal', true],
    ['总计', true],
    ['Total:', false],
    ['Totals!', false],
  ])('label %j makes a total row: %s', (label, filled) => {
    const wb = roundTrip({
      S: [
        ['k', 'v'],
        ['a', 1],
        ['b', 2],
        [label, null],
      ],
    });
    expect(cells(render(wb, 'S', null))[3][1]).toBe(filled ? '3' : '');
  });

  it('a label in the fourth column or in the header row is not one', () => {
    const wb = roundTrip({
      S: [
        ['Total', 'v', 'x', 'y'],
        ['a', 1, 0, ''],
        ['', null, 0, 'Total'],
      ],
    });
    expect(cells(render(wb, 'S', null))[2]).toEqual(['', '', '0', 'Total']);
  });

  it('the total skips the subtotal above it; a held value, also 0, stays; a column without numbers stays empty', () => {
    const wb = roundTrip({
      S: [
        ['k', 'v', 'w', 'note'],
        ['a', 1, 5, 'x'],
        ['b', 2, 5, 'y'],
        ['Subtotal', null, 0, null],
        ['c', 3, 5, 'z'],
        ['d', 4, 5, null],
        ['Total', null, null, null],
      ],
    });
    const t = cells(render(wb, 'S', null));
    expect(t[3]).toEqual(['Subtotal', '3', '0', '']);
    expect(t[6]).toEqual(['Total', '10', '20', '']);
  });

  it('rounds to four decimals in shortest form: 0.1 + 0.2 gives 0.3', () => {
    const wb = roundTrip({
      S: [
        ['k', 'v'],
        ['a', 0.1],
        ['b', 0.2],
        ['sum', null],
      ],
    });
    expect(cells(render(wb, 'S', null))[3][1]).toBe('0.3');
  });
});

describe('cell texts', () => {
  it('escapes markup and merges A1:B2 into one cell', () => {
    const wb = roundTrip(
      {
        S: [
          ['<b>"x" & y</b>', null, 'c'],
          [null, null, 'd'],
          [1, 2, 3],
        ],
      },
      (_, ws) => {
        ws['!merges'] = [{ s: { r: 0, c: 0 }, e: { r: 1, c: 1 } }];
      },
    );
    const markup = render(wb, 'S', null);
    expect(markup).toContain(
      '<th rowspan="2" colspan="2">&lt;b&gt;&quot;x&quot; &amp; y&lt;/b&gt;</th><th>c</th></tr><tr><td>d</td></tr>',
    );
    expect(cells(markup)).toEqual([['<b>"x" & y</b>', 'c'], ['d'], ['1', '2', '3']]);
  });

  it('shows formula results from the engine, error values by their text, and the formula without one', () => {
    const wb = roundTrip({
      S: [
        ['a', 'b', 'c', 'd'],
        [2, 3, { f: 'A2*B2' }, { f: '1/0' }],
      ],
    });
    expect(cells(render(wb))[1]).toEqual(['2', '3', '6', '#DIV/0!']);
    expect(cells(render(wb, 'S', null))[1]).toEqual(['2', '3', '=A2*B2', '=1/0']);
  });

  it('a formula the engine fails on shows itself and warns', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const wb = roundTrip({ S: [['a'], [{ f: 'A1' }]] });
    const broken: CellEngine = {
      getSheetId: () => 0,
      getCellValue: () => {
        throw new Error('boom');
      },
    };
    expect(cells(render(wb, 'S', broken))[1]).toEqual(['=A1']);
    expect(warn).toHaveBeenCalledWith('[XlsxPreview] HF getCellValue failed:', expect.any(Error));
  });

  it("a range that starts away from A1 keeps the engine on the sheet's own addresses", () => {
    const wb = roundTrip({ S: [] }, (_, ws) => {
      utils.sheet_add_aoa(
        ws,
        [
          ['h', 'h'],
          [4, { t: 'n', f: 'C3*2' } as CellObject],
        ],
        { origin: 'C2' },
      );
      ws['!ref'] = 'C2:D3';
    });
    expect(usedRange(wb.Sheets.S)).toEqual({ s: { r: 1, c: 2 }, e: { r: 2, c: 3 } });
    expect(evaluateSheet(wb.Sheets.S)[2]).toEqual([null, null, 4, '=C3*2']);
    expect(cells(render(wb))).toEqual([
      ['h', 'h'],
      ['4', '8'],
    ]);
  });
});

describe('evaluateSheet', () => {
  it('gives the engine date serials that do not depend on the zone', () => {
    const wb = roundTrip({
      S: [
        [
          { t: 'n', v: 45292, z: 'yyyy-mm-dd' } as CellObject,
          { t: 'n', v: 45292.5, z: 'yyyy-mm-dd hh:mm' } as CellObject,
        ],
      ],
    });
    expect(wb.Sheets.S.A1.t).toBe('d');
    expect(evaluateSheet(wb.Sheets.S)).toEqual([[45292, 45292.5]]);
  });

  it.each([
    ['_xlfn.CONCAT(A1,B1)', 'CONCAT(A1,B1)'],
    ['_XLFN._XLWS.SORT(A1:A3)+_xlfn.X(1)', 'SORT(A1:A3)+X(1)'],
    ['SUM(A1:A2)', 'SUM(A1:A2)'],
  ])('strips %s to %s', (formula, stripped) => {
    expect(stripFormulaPrefixes(formula)).toBe(stripped);
  });

  it('sends formulas without their prefixes and keeps texts, numbers and booleans', () => {
    const ws: WorkSheet = {
      '!ref': 'A1:D1',
      A1: { t: 's', v: 'x' },
      B1: { t: 'n', v: 1.5 },
      C1: { t: 'b', v: true },
      D1: { t: 's', v: '', f: '_xlfn.CONCAT(A1,B1)' },
    };
    expect(evaluateSheet(ws)).toEqual([['x', 1.5, true, '=CONCAT(A1,B1)']]);
  });

  it('an empty sheet is one empty row; so is a missing one', () => {
    expect(evaluateSheet({})).toEqual([[]]);
    expect(evaluateSheet(undefined)).toEqual([[]]);
    expect(sheetTable({}, null, 'S')).toBe('');
  });
});

describe('size limits', () => {
  it('a 40,001-row sheet is refused by the engine while its table still builds', { timeout: 120000 }, () => {
    const rows: Cell[][] = [['n']];
    for (let i = 1; i <= ENGINE_MAX_ROWS; i++) rows.push([i]);
    const wb = roundTrip({ Big: rows });
    expect(() => engineFor(wb)).toThrow('Sheet size limit exceeded');
    const markup = render(wb, 'Big', null);
    expect(markup.match(/<tr>/g)).toHaveLength(40001);
    expect(markup.endsWith('<tr><td>40000</td></tr></tbody></table>')).toBe(true);
  });

  it('a declared range of the whole sheet over two cells shrinks to those cells', () => {
    const ws: WorkSheet = {
      '!ref': 'A1:XFD1048576',
      '!merges': [{ s: { r: 0, c: 0 }, e: { r: 1048575, c: 16383 } }],
      A1: { t: 's', v: 'a', w: 'a' },
      B2: { t: 'n', v: 2, w: '2' },
    };
    expect(evaluateSheet(ws)).toEqual([
      ['a', null],
      [null, 2],
    ]);
    expect(sheetTable(ws, null, 'S')).toBe(
      '<table><tbody><tr><th rowspan="2" colspan="2">a</th></tr><tr></tr></tbody></table>',
    );
  });

  it('one cell far away is refused before any grid or table is built', () => {
    const ws: WorkSheet = {
      '!ref': 'A1:XFD1048576',
      A1: { t: 's', v: 'a', w: 'a' },
      XFD1048576: { t: 'n', v: 1, w: '1' },
    };
    const started = performance.now();
    expect(() => evaluateSheet(ws)).toThrow('Sheet size limit exceeded');
    expect(() => sheetTable(ws, null, 'S')).toThrow('Sheet size limit exceeded');
    // Guards the clipping itself, not a speed goal: the unclipped loop runs for minutes.
    expect(performance.now() - started).toBeLessThan(1000);
  });
});

describe('the frame page', () => {
  it('starts with its own content security policy and holds the table as given', () => {
    const page = sheetDocument('<table></table>');
    expect(
      page.startsWith(
        '<!DOCTYPE html><html><head><meta http-equiv="Content-Security-Policy" content="default-src \'none\';',
      ),
    ).toBe(true);
    expect(page).toContain('<body><table></table></body>');
    expect(escapeHtml('a"<&>')).toBe('a&quot;&lt;&amp;&gt;');
  });
});
