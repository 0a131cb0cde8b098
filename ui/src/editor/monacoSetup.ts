// The code editor's engine and its workers, all from our own origin; imported only by the lazy editor chunk.
import * as monaco from 'monaco-editor';
import { loader } from '@monaco-editor/react';
import EditorWorker from 'monaco-editor/editor/editor.worker?worker';
import JsonWorker from 'monaco-editor/language/json/json.worker?worker';
import CssWorker from 'monaco-editor/language/css/css.worker?worker';
import HtmlWorker from 'monaco-editor/language/html/html.worker?worker';
import TsWorker from 'monaco-editor/language/typescript/ts.worker?worker';

/** The worker a language service asks for, by its label. */
export function workerFor(label: string): Worker {
  switch (label) {
    case 'json':
      return new JsonWorker();
    case 'css':
    case 'scss':
    case 'less':
      return new CssWorker();
    case 'html':
    case 'handlebars':
    case 'razor':
      return new HtmlWorker();
    case 'typescript':
    case 'javascript':
      return new TsWorker();
    default:
      return new EditorWorker();
  }
}

self.MonacoEnvironment = { getWorker: (_workerId: string, label: string) => workerFor(label) };

// Without this the wrapper's loader fetches the engine from a public CDN.
loader.config({ monaco });

interface InjectedTree {
  root: { left: unknown };
}
type LineInjectedText = (this: unknown, ...args: unknown[]) => unknown;

function injectedTextTree(model: unknown): InjectedTree | null {
  const trees = (model as { _decorationsTree?: { _injectedTextDecorationsTree?: InjectedTree } })._decorationsTree;
  const tree = trees?._injectedTextDecorationsTree;
  return tree && tree.root && typeof tree.root === 'object' ? tree : null;
}

// Laying out a model asks, line by line, for the text its decorations inject
// (a tree search per line: about 30 ms for 72,000 lines). A model without any
// such decoration has none on any line, so the answer is known without the
// search. Checked against the engine on load; another version keeps its own.
function skipEmptyInjectedTextSearch() {
  const probe = monaco.editor.createModel('', 'plaintext');
  try {
    const proto = Object.getPrototypeOf(probe) as { getLineInjectedText?: LineInjectedText };
    const original = proto.getLineInjectedText;
    const tree = injectedTextTree(probe);
    // an empty tree's root is its sentinel, whose children are itself
    if (typeof original !== 'function' || !tree || tree.root.left !== tree.root) return;
    proto.getLineInjectedText = function (this: unknown, ...args: unknown[]) {
      const own = injectedTextTree(this);
      return own && own.root.left === own.root ? [] : original.apply(this, args);
    };
  } finally {
    probe.dispose();
  }
}
skipEmptyInjectedTextSearch();

export { monaco };
