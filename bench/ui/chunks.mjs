// Sizes of the interface's chunks in dist/: the entry a start-up loads, and
// the lazy chunks of the tree and the code editor, raw and brotli (q11).
// Run: node bench/ui/chunks.mjs [dist dir]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const dist = path.resolve(process.argv[2] || 'dist');
const assets = path.join(dist, 'assets');
const brotli = (buf) =>
  brotliCompressSync(buf, { params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: buf.length } }).length;

const groups = new Map();
const add = (group, file) => {
  const buf = readFileSync(path.join(assets, file));
  const g = groups.get(group) ?? { files: 0, raw: 0, br: 0 };
  g.files += 1;
  g.raw += buf.length;
  g.br += brotli(buf);
  groups.set(group, g);
};
const entry = readFileSync(path.join(dist, 'index.html'), 'utf8');
for (const file of readdirSync(assets)) {
  if (entry.includes(`/assets/${file}`)) add('start-up entry (index.html refs)', file);
  else if (file.startsWith('FileTree-')) add('tree chunk', file);
  else if (/^CodeEditor-/.test(file)) add('editor chunk (engine, css)', file);
  else if (/\.worker-/.test(file)) add('editor workers', file);
  else if (/\.ttf$/.test(file)) add('editor font', file);
  else if (statSync(path.join(assets, file)).isFile()) add('other lazy chunks (languages, previews)', file);
}
const kb = (n) => `${(n / 1024).toFixed(0)} KB`.padStart(9);
for (const [group, g] of groups) console.log(`${group.padEnd(42)} ${String(g.files).padStart(4)} files ${kb(g.raw)} raw ${kb(g.br)} brotli`);
