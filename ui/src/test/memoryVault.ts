// An in-memory folder tree answering the file commands the way the back end does, for the fake bridge.
import type { FileEntry } from '../services/types';
import type { FakeBridge } from './fakeBridge';

const NOT_FOUND = 'No such file or directory (os error 2)';

export function memoryVault(bridge: FakeBridge, files: Record<string, string> = {}) {
  const store = new Map<string, string>();
  const dirs = new Set<string>();

  const addParents = (path: string) => {
    for (let i = path.indexOf('/', 1); i > 0; i = path.indexOf('/', i + 1)) dirs.add(path.slice(0, i));
  };
  const write = (path: string, content: string) => {
    addParents(path);
    store.set(path, content);
  };
  const under = (path: string, folder: string) => path.startsWith(`${folder}/`);
  for (const [path, content] of Object.entries(files)) write(path, content);

  bridge.on('read_file', ({ path }) => {
    const text = store.get(path as string);
    if (text === undefined) throw `Failed to read file: ${NOT_FOUND}`;
    return text;
  });
  bridge.on('write_file', ({ path, content }) => {
    const p = path as string;
    if (!dirs.has(p.slice(0, p.lastIndexOf('/')))) throw `Failed to write file: ${NOT_FOUND}`;
    store.set(p, content as string);
    return null;
  });
  bridge.on('read_directory', ({ path }) => {
    const folder = path as string;
    if (!dirs.has(folder)) throw `Failed to read directory: ${NOT_FOUND}`;
    const entries: FileEntry[] = [];
    const direct = (p: string) => under(p, folder) && !p.slice(folder.length + 1).includes('/');
    for (const d of dirs) if (direct(d)) entries.push({ name: d.slice(folder.length + 1), path: d, is_dir: true });
    for (const f of store.keys())
      if (direct(f)) entries.push({ name: f.slice(folder.length + 1), path: f, is_dir: false });
    return entries.sort((a, b) => Number(b.is_dir) - Number(a.is_dir) || a.name.localeCompare(b.name));
  });
  bridge.on('create_directory', ({ path }) => {
    addParents(`${path}/x`);
    return null;
  });
  bridge.on('delete_file', ({ path }) => {
    if (!store.delete(path as string)) throw 'File does not exist';
    return null;
  });
  bridge.on('delete_directory', ({ path }) => {
    const folder = path as string;
    for (const f of [...store.keys()]) if (under(f, folder)) store.delete(f);
    for (const d of [...dirs]) if (d === folder || under(d, folder)) dirs.delete(d);
    return null;
  });

  return {
    files: store,
    read: (path: string) => store.get(path),
    write,
    paths: () => [...store.keys()].sort(),
  };
}
