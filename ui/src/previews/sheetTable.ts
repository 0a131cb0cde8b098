// Pure spreadsheet logic: the engine's grids, total rows and their sums, merges and the escaped table markup.
import { utils, type CellObject, type Range, type WorkSheet } from '@e965/xlsx';
import { frameDocument } from './frameDocument';

// The formula engine's default limits; a sheet beyond them is refused before any grid is built.
export const ENGINE_MAX_ROWS = 40000;
export const ENGINE_MAX_COLUMNS = 18278;
// The table is one text handed to the frame whole; beyond this many cells it is refused.
export const TABLE_MAX_CELLS = 2_000_000;
export const SIZE_LIMIT = 'Sheet size limit exceeded';

export type GridCell = null | number | string | boolean;

/** What the table needs of the formula engine. */
export interface CellEngine {
  getSheetId(name: string): number | undefined;
  getCellValue(address: { sheet: number; row: number; col: number }): unknown;
}

const TOTAL_LABEL = /^(合计|总计|合計|小计|小計|total|totals|sum|grand\s*total|subtotal)$/i;

export function stripFormulaPrefixes(formula: string): string {
  return formula.replace(/_xlfn\.|_xlws\./gi, '');
}

/**
 * The sheet's range clipped to the cells that exist: a crafted "!ref" of a million rows
 * over a handful of cells shrinks to those cells. Null for a sheet without "!ref".
 */
export function usedRange(sheet: WorkSheet): Range | null {
  const ref = sheet['!ref'];
  if (!ref) return null;
  const declared = utils.decode_range(ref);
  let maxR = declared.s.r;
  let maxC = declared.s.c;
  for (const key of Object.keys(sheet)) {
    if (key.charCodeAt(0) === 33 /* "!" */) continue;
    const { r, c } = utils.decode_cell(key);
    if (r < declared.s.r || c < declared.s.c || r > declared.e.r || c > declared.e.c) continue;
    if (r > maxR) maxR = r;
    if (c > maxC) maxC = c;
  }
  return { s: declared.s, e: { r: maxR, c: maxC } };
}

function cellAt(sheet: WorkSheet, r: number, c: number): CellObject | undefined {
  return sheet[utils.encode_cell({ r, c })] as CellObject | undefined;
}

function gridValue(cell: CellObject | undefined): GridCell {
  if (!cell) return null;
  if (cell.f) return '=' + stripFormulaPrefixes(cell.f);
  if (cell.t === 'd' && cell.v instanceof Date) return cell.v.getTime() / 86400000 + 25569;
  if (cell.v !== undefined) return cell.v as GridCell;
  return null;
}

/** The engine's grid of a sheet: always from row 0 and column 0, so addresses stay the sheet's own. */
export function evaluateSheet(sheet: WorkSheet | undefined): GridCell[][] {
  const range = sheet ? usedRange(sheet) : null;
  if (!sheet || !range) return [[]];
  if (range.e.r + 1 > ENGINE_MAX_ROWS || range.e.c + 1 > ENGINE_MAX_COLUMNS) throw new Error(SIZE_LIMIT);
  const grid: GridCell[][] = [];
  for (let r = 0; r <= range.e.r; r++) {
    const row: GridCell[] = [];
    for (let c = 0; c <= range.e.c; c++) row.push(gridValue(cellAt(sheet, r, c)));
    grid.push(row);
  }
  return grid;
}

const hasText = (cell: CellObject | undefined) => !!cell && typeof cell.w === 'string' && cell.w !== '';

/** Rows after the header whose first three columns hold a total label. */
export function totalRows(sheet: WorkSheet, range: Range): Set<number> {
  const rows = new Set<number>();
  const lastLabelCol = Math.min(range.s.c + 2, range.e.c);
  for (let r = range.s.r + 1; r <= range.e.r; r++) {
    for (let c = range.s.c; c <= lastLabelCol; c++) {
      const cell = cellAt(sheet, r, c);
      if (hasText(cell) && TOTAL_LABEL.test(cell!.w!.trim())) {
        rows.add(r);
        break;
      }
    }
  }
  return rows;
}

const round4 = (n: number) => Math.round(n * 10000) / 10000;

/**
 * Sums for the empty cells of total rows: the numbers above in the same column, skipping other
 * total rows. One running sum per column keeps this linear in the sheet's size.
 */
export function totalFills(sheet: WorkSheet, range: Range, totals: Set<number>): Map<string, string> {
  const fills = new Map<string, string>();
  if (totals.size === 0) return fills;
  const width = range.e.c - range.s.c + 1;
  const sums = new Array<number>(width).fill(0);
  const counts = new Array<number>(width).fill(0);
  for (let r = range.s.r + 1; r <= range.e.r; r++) {
    const isTotal = totals.has(r);
    for (let i = 0; i < width; i++) {
      const c = range.s.c + i;
      const cell = cellAt(sheet, r, c);
      if (isTotal) {
        const empty = !cell || (cell.v === undefined && !hasText(cell));
        if (empty && counts[i] > 0) fills.set(`${r},${c}`, String(round4(sums[i])));
      } else if (cell && cell.t === 'n' && cell.v !== undefined) {
        sums[i] += cell.v as number;
        counts[i]++;
      }
    }
  }
  return fills;
}

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };
export const escapeHtml = (text: string) => text.replace(/[&<>"]/g, (ch) => ESCAPES[ch]);

function engineText(engine: CellEngine, sheetId: number, r: number, c: number, cell: CellObject): string {
  try {
    const result = engine.getCellValue({ sheet: sheetId, row: r, col: c });
    if (result === null || result === undefined) return '';
    if (typeof result === 'object' && 'value' in result) return String((result as { value: unknown }).value);
    return String(result);
  } catch (error) {
    console.warn('[XlsxPreview] HF getCellValue failed:', error);
    return '=' + cell.f;
  }
}

function cellText(cell: CellObject | undefined, engine: CellEngine | null, sheetId: number, r: number, c: number) {
  if (!cell) return '';
  if (hasText(cell)) return cell.w!;
  if (cell.v !== undefined) return utils.format_cell(cell);
  if (cell.f && engine && sheetId >= 0) return engineText(engine, sheetId, r, c, cell);
  if (cell.f) return '=' + cell.f;
  return '';
}

/** The HTML table of one sheet; empty for a sheet without "!ref". Throws beyond the table's size limit. */
export function sheetTable(sheet: WorkSheet, engine: CellEngine | null, sheetName: string): string {
  const range = usedRange(sheet);
  if (!range) return '';
  const { s, e } = range;
  if ((e.r - s.r + 1) * (e.c - s.c + 1) > TABLE_MAX_CELLS) throw new Error(SIZE_LIMIT);
  const sheetId = engine ? (engine.getSheetId(sheetName) ?? -1) : -1;
  const totals = totalRows(sheet, range);
  const fills = totalFills(sheet, range, totals);

  const spans = new Map<string, { rows: number; cols: number }>();
  const covered = new Set<string>();
  for (const m of sheet['!merges'] ?? []) {
    // Clipped to the shown range, so a crafted merge over the whole sheet costs no more than the table.
    const top = Math.max(m.s.r, s.r);
    const left = Math.max(m.s.c, s.c);
    const bottom = Math.min(m.e.r, e.r);
    const right = Math.min(m.e.c, e.c);
    if (top !== m.s.r || left !== m.s.c || bottom < top || right < left) continue;
    spans.set(`${top},${left}`, { rows: bottom - top + 1, cols: right - left + 1 });
    for (let r = top; r <= bottom; r++)
      for (let c = left; c <= right; c++) if (r !== top || c !== left) covered.add(`${r},${c}`);
  }

  const out: string[] = ['<table><tbody>'];
  for (let r = s.r; r <= e.r; r++) {
    out.push('<tr>');
    const tag = r === s.r ? 'th' : 'td';
    for (let c = s.c; c <= e.c; c++) {
      const key = `${r},${c}`;
      if (covered.has(key)) continue;
      let attrs = '';
      const span = spans.get(key);
      if (span && span.rows > 1) attrs += ` rowspan="${span.rows}"`;
      if (span && span.cols > 1) attrs += ` colspan="${span.cols}"`;
      let text = cellText(cellAt(sheet, r, c), engine, sheetId, r, c);
      if (text === '' && totals.has(r)) text = fills.get(key) ?? '';
      out.push(`<${tag}${attrs}>${escapeHtml(text)}</${tag}>`);
    }
    out.push('</tr>');
  }
  out.push('</tbody></table>');
  return out.join('');
}

const SHEET_STYLE =
  'body{font-family:-apple-system,BlinkMacSystemFont,"Segoe UI",sans-serif;padding:0;margin:0;font-size:13px;' +
  'background:#ffffff;color:#000000}' +
  'table{border-collapse:collapse;width:100%}' +
  'th,td{border:1px solid #ddd;padding:4px 8px;white-space:nowrap;color:#000000}' +
  'tr:nth-child(even){background:#f8f8f8}' +
  'tr:first-child th,tr:first-child td{background:#e8e8e8;font-weight:600;position:sticky;top:0}';

export function sheetDocument(markup: string): string {
  return frameDocument(SHEET_STYLE, markup);
}
