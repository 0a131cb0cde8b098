// Reading and writing task item files in the vault through the file commands.
import { createDirectory, createFile, deleteFile, readDirectory, readFile, writeFile } from '../services/commands';
import { errorText } from '../services/errors';
import { baseName, fileNameFor, getItemFolder, nameCandidates, VAULT_FOLDERS } from './folders';
import { fileToItem, itemToFile } from './itemFile';
import type { GtdItem } from './model';

const FILE_EXISTS = 'File already exists';
const MAX_NAME_TRIES = 1000;

export async function ensureVaultFolders(vault: string): Promise<void> {
  // sent in order; the folders may already exist
  await Promise.allSettled(VAULT_FOLDERS.map((folder) => createDirectory(`${vault}/${folder}`)));
}

export async function loadItemFromFile(path: string): Promise<GtdItem | null> {
  try {
    return fileToItem(await readFile(path), path);
  } catch (error) {
    console.error('Failed to load item:', path, error);
    return null;
  }
}

/** Every item below `path`, depth first in listing order; reads are sent together. */
export async function scanFolder(path: string): Promise<GtdItem[]> {
  let entries;
  try {
    entries = await readDirectory(path);
  } catch (error) {
    console.error('Failed to scan directory:', path, error);
    return [];
  }
  const found = await Promise.all(
    entries.map(async (entry): Promise<GtdItem[]> => {
      if (entry.is_dir) return scanFolder(entry.path);
      if (!entry.name.endsWith('.md')) return [];
      const item = await loadItemFromFile(entry.path);
      return item ? [item] : [];
    }),
  );
  return found.flat();
}

export async function loadItemsFromVault(vault: string): Promise<{ tasks: GtdItem[]; projects: GtdItem[] }> {
  // The bridge answers commands in the order they are sent, so the folders
  // exist before their listings run; no need to wait for the creations first.
  const ensured = ensureVaultFolders(vault);
  const scans = await Promise.all(VAULT_FOLDERS.map((folder) => scanFolder(`${vault}/${folder}`)));
  await ensured;
  const tasks: GtdItem[] = [];
  const projects: GtdItem[] = [];
  for (const item of scans.flat()) {
    if (item.type === 'task') tasks.push(item);
    else if (item.type === 'project') projects.push(item);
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
  await createDirectory(folder).catch(() => {});
  return createDistinctFile(folder, fileNameFor(item), itemToFile(item), true);
}

/** Writes a new project's file, projects/<id>/project.md; resolves with its path. */
export async function saveProjectToFile(project: GtdItem, vault: string): Promise<string> {
  const folder = getItemFolder(project, vault);
  await createDirectory(folder);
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
