// A workbook as a read-only table, one sheet at a time, with formula results from the engine.
import { useEffect, useMemo, useState } from 'react';
import { read, type WorkBook } from '@e965/xlsx';
import { HyperFormula } from 'hyperformula';
import { readFileBase64 } from '../services/commands';
import { errorText } from '../services/errors';
import { openInSystemApp } from './openFile';
import { OpenInSystemFooter, PreviewFailed } from './previewParts';
import type { PathPreviewProps } from './registry';
import { evaluateSheet, sheetDocument, sheetTable, type GridCell } from './sheetTable';
import './previews.css';

interface Loaded {
  workbook: WorkBook;
  engine: HyperFormula | null;
  engineError: string | null;
}

/** Reads the workbook and builds the engine from every sheet; a failed build leaves the workbook shown. */
export function loadWorkbook(b64: string): Loaded {
  const workbook = read(b64, { type: 'base64', cellFormula: true, cellNF: true, cellDates: true });
  try {
    const grids: Record<string, GridCell[][]> = {};
    for (const name of workbook.SheetNames) grids[name] = evaluateSheet(workbook.Sheets[name]);
    const engine = HyperFormula.buildFromSheets(grids, { licenseKey: 'gpl-v3' });
    return { workbook, engine, engineError: null };
  } catch (error) {
    console.error('[XlsxPreview] HyperFormula init failed:', error);
    return { workbook, engine: null, engineError: errorText(error) };
  }
}

type State = { loading: true } | { loading: false; loaded: Loaded } | { loading: false; error: string };

export function XlsxPreview({ path }: PathPreviewProps) {
  const [state, setState] = useState<State>({ loading: true });
  const [active, setActive] = useState('');

  useEffect(() => {
    let cancelled = false;
    let built: HyperFormula | null = null;
    setState({ loading: true });
    setActive('');
    (async () => {
      try {
        const b64 = await readFileBase64(path);
        if (cancelled) return;
        const loaded = loadWorkbook(b64);
        if (cancelled) {
          loaded.engine?.destroy();
          return;
        }
        built = loaded.engine;
        setActive(loaded.workbook.SheetNames[0] ?? '');
        setState({ loading: false, loaded });
      } catch (error) {
        if (!cancelled) setState({ loading: false, error: errorText(error) });
      }
    })();
    // A new file or unmount: the engine of this read goes with it.
    return () => {
      cancelled = true;
      built?.destroy();
    };
  }, [path]);

  const loaded = 'loaded' in state ? state.loaded : null;
  const table = useMemo(() => {
    if (!loaded || !active || !(active in loaded.workbook.Sheets)) return null;
    try {
      return { doc: sheetDocument(sheetTable(loaded.workbook.Sheets[active], loaded.engine, active)) };
    } catch (error) {
      return { error: errorText(error) };
    }
  }, [loaded, active]);
  const open = () => void openInSystemApp(path).catch(() => {});

  if (state.loading) return <div className="protyle__empty">Loading spreadsheet...</div>;
  if ('error' in state) return <PreviewFailed error={state.error} onOpen={open} />;
  const { workbook, engineError } = state.loaded;
  return (
    <div className="xlsx-preview">
      {engineError !== null && (
        <div className="xlsx-preview__banner">⚠ Formula engine error (formulas may show blank): {engineError}</div>
      )}
      {workbook.SheetNames.length > 1 && (
        <div className="xlsx-preview__tabs">
          {workbook.SheetNames.map((name) => (
            <button
              key={name}
              className={`b3-button b3-button--text${name === active ? ' toggle-btn--active' : ''}`}
              onClick={() => setActive(name)}
            >
              {name}
            </button>
          ))}
        </div>
      )}
      <div className="preview-frame">
        {table && 'error' in table ? (
          <div className="protyle__empty">Failed to preview: {table.error}</div>
        ) : (
          <iframe srcDoc={table?.doc ?? sheetDocument('')} sandbox="allow-scripts" title="Spreadsheet Preview" />
        )}
      </div>
      <OpenInSystemFooter onOpen={open} />
    </div>
  );
}
