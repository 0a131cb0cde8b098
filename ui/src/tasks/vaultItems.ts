// Reading and writing task item files in the vault through the file commands.
import { createFile, deleteFile, readFile, scanItemFolders, writeFile } from '../services/commands';
import { errorText } from '../services/errors';
import type { ScanEntry } from '../services/types';
import { baseName, fileNameFor, getItemFolder, nameCandidates, VAULT_FOLDERS } from './folders';
import type { GtdItem } from './model';

// The file format (and the YAML reader under it) loads with the first file work, not at start-up.
const itemFiles = () => import('./itemFile');

const FILE_EXISTS = 'File already exists';
const MAX_NAME_TRIES = 1000;

// The folders a scan entered: item files are written only there, so nothing
// is ever written through a link that leaves the vault.
const safeFolders = new Set<string>();

/** Creates the item folders where missing; resolves with what they hold. */
export async function ensureVaultFolders(vault: string, folders = VAULT_FOLDERS) {
  const entries = await scanItemFolders(vault, folders);
  for (const entry of entries) if (entry.is_dir) safeFolders.add(entry.path);
  return entries;
}

/** Makes sure `folder` (absolute, below the vault) exists inside the vault; rejects when it cannot. */
async function ensureSafeFolder(vault: string, folder: string): Promise<void> {
  if (safeFolders.has(folder)) return;
  const rel = folder.startsWith(`${vault}/`) ? folder.slice(vault.length + 1) : null;
  if (rel !== null) await ensureVaultFolders(vault, [rel]);
  if (!safeFolders.has(folder)) throw new Error(`Refused to write outside the vault: ${folder}`);
}

function itemOf(entry: ScanEntry, fileToItem: (text: string, path: string) => GtdItem | null): GtdItem | null {
  if (entry.content === null) {
    console.error('Failed to load item:', entry.path, entry.error);
    return null;
  }
  try {
    return fileToItem(entry.content, entry.path);
  } catch (error) {
    console.error('Failed to load item:', entry.path, error);
    return null;
  }
}

/** Every item of the vault's item folders, in the scan's order, read in one round trip. */
export async function loadItemsFromVault(vault: string): Promise<{ tasks: GtdItem[]; projects: GtdItem[] }> {
  let entries: ScanEntry[];
  try {
    safeFolders.clear();
    entries = await ensureVaultFolders(vault);
  } catch (error) {
    console.error('Failed to scan directory:', vault, error);
    entries = [];
  }
  const { fileToItem } = await itemFiles();
  const tasks: GtdItem[] = [];
  const projects: GtdItem[] = [];
  for (const entry of entries) {
    if (entry.is_dir) continue;
    const item = itemOf(entry, fileToItem);
    if (item?.type === 'task') tasks.push(item);
    else if (item?.type === 'project') projects.push(item);
  }
  return { tasks, projects };
}

// New names are taken one at a time, and create_file refuses a taken one, so
// two writes never land on one name.
let naming: Promise<unknown> = Promise.resolve();

function createDistinctFile(folder: string, name: string, content: string, reserve: boolean): Promise<string> {
  const run = naming.then(async () => {
    let tries = 0;
    for (const candidate of nameCandidates(folder, name, reserve)) {
      const path = `${folder}/${candidate}`;
      try {
        await createFile(path, content);
        return path;
      } catch (error) {
        if (errorText(error) !== FILE_EXISTS || ++tries >= MAX_NAME_TRIES) throw error;
      }
    }
    throw new Error('unreachable');
  });
  naming = run.catch(() => {});
  return run;
}

/** Writes a new task's file; resolves with its path. */
export async function saveItemToFile(item: GtdItem, vault: string): Promise<string> {
  const { itemToFile } = await itemFiles();
  const folder = getItemFolder(item, vault);
  await ensureSafeFolder(vault, folder);
  return createDistinctFile(folder, fileNameFor(item), itemToFile(item), true);
}

/** Writes a new project's file, projects/<id>/project.md; resolves with its path. */
export async function saveProjectToFile(project: GtdItem, vault: string): Promise<string> {
  const { itemToFile } = await itemFiles();
  const folder = getItemFolder(project, vault);
  await ensureSafeFolder(vault, folder);
  const path = `${folder}/project.md`;
  await writeFile(path, itemToFile(project));
  return path;
}

/**
 * Writes the given fields of an item that has a file into that file as it is on disk now, so
 * what changed there since it was read stays; in place when the item's folder is unchanged,
 * else written in the new folder under its name first and the old file deleted after.
 * Resolves with the item as its file now holds it; rejects, writing nothing, when the file
 * cannot be read or has no front matter any more.
 */
export async function updateItemFile(item: GtdItem, fields: string[], vault: string): Promise<GtdItem> {
  const { fileToItem, patchItemFile } = await itemFiles();
  const oldPath = item.filePath!;
  const text = patchItemFile(await readFile(oldPath), item, fields);
  if (text === null) throw new Error(`No front matter in ${oldPath}`);
  const written = { ...(fileToItem(text, oldPath) ?? item), id: item.id };
  const folder = getItemFolder(written, vault);
  const name = baseName(oldPath) || `${item.id}.md`;
  const target = `${folder}/${name}`;
  if (target === oldPath) {
    await writeFile(oldPath, text);
    return written;
  }
  await ensureSafeFolder(vault, folder);
  const path = await createDistinctFile(folder, name, text, written.type === 'task');
  await deleteFile(oldPath).catch(() => {});
  return { ...written, filePath: path };
}

export async function deleteItemFile(path: string): Promise<void> {
  await deleteFile(path);
}

// The file work of one item runs one job after another, so a move never
// overlaps another move or a delete of the same item.
const itemQueues = new Map<string, Promise<unknown>>();

export function queueForItem<T>(id: string, job: () => Promise<T>): Promise<T> {
  const run = (itemQueues.get(id) ?? Promise.resolve()).then(job);
  const tail = run.catch(() => {});
  itemQueues.set(id, tail);
  void tail.then(() => {
    if (itemQueues.get(id) === tail) itemQueues.delete(id);
  });
  return run;
}
