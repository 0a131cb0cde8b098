// Reading and writing task item files in the vault through the file commands.
import { createFile, deleteFile, scanItemFolders, writeFile } from '../services/commands';
import { errorText } from '../services/errors';
import type { ScanEntry } from '../services/types';
import { baseName, fileNameFor, getItemFolder, nameCandidates, VAULT_FOLDERS } from './folders';
import { fileToItem, itemToFile } from './itemFile';
import type { GtdItem } from './model';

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

function itemOf(entry: ScanEntry): GtdItem | null {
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
  const tasks: GtdItem[] = [];
  const projects: GtdItem[] = [];
  for (const entry of entries) {
    if (entry.is_dir) continue;
    const item = itemOf(entry);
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
  const folder = getItemFolder(item, vault);
  await ensureSafeFolder(vault, folder);
  return createDistinctFile(folder, fileNameFor(item), itemToFile(item), true);
}

/** Writes a new project's file, projects/<id>/project.md; resolves with its path. */
export async function saveProjectToFile(project: GtdItem, vault: string): Promise<string> {
  const folder = getItemFolder(project, vault);
  await ensureSafeFolder(vault, folder);
  const path = `${folder}/project.md`;
  await writeFile(path, itemToFile(project));
  return path;
}

/**
 * Saves an item that has a file: in place when its folder is unchanged, else
 * the file is written in the new folder under its name first and the old one
 * deleted after. Resolves with the file's path.
 */
export async function moveItemFile(item: GtdItem, oldPath: string, vault: string): Promise<string> {
  const folder = getItemFolder(item, vault);
  const name = baseName(oldPath) || `${item.id}.md`;
  const target = `${folder}/${name}`;
  const text = itemToFile(item);
  if (target === oldPath) {
    await writeFile(oldPath, text);
    return oldPath;
  }
  await ensureSafeFolder(vault, folder);
  const path = await createDistinctFile(folder, name, text, item.type === 'task');
  await deleteFile(oldPath).catch(() => {});
  return path;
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
