// The file tree's rules as plain functions: nodes, target folders, name checks and the texts they show.
import type { FileEntry } from '../services/types';

export interface TreeNode {
  id: string;
  path: string;
  name: string;
  isDir: boolean;
  /** Present once the folder's contents are loaded; without it the row is a leaf. */
  children?: TreeNode[];
}

/** The vault itself, offered by the menu for a right-click on empty space. */
export interface RootNode {
  id: string;
  path: string;
  name: '';
  isDir: true;
  isRoot: true;
}

export type MenuNode = TreeNode | RootNode;

export function isRoot(node: MenuNode): node is RootNode {
  return 'isRoot' in node && node.isRoot;
}

export function toTreeNodes(entries: FileEntry[]): TreeNode[] {
  return entries.map((entry) => {
    const node: TreeNode = { id: entry.path, path: entry.path, name: entry.name, isDir: entry.is_dir };
    if (Array.isArray(entry.children)) node.children = toTreeNodes(entry.children);
    return node;
  });
}

export function rootNode(vaultPath: string): RootNode {
  return { id: vaultPath, path: vaultPath, name: '', isDir: true, isRoot: true };
}

function parentFolder(path: string): string {
  return path.slice(0, path.lastIndexOf('/'));
}

/** The header's target: the open file's folder (unless that is "/"), else the vault. */
export function targetFolder(selectedFile: string | null, vaultPath: string): string {
  if (selectedFile) {
    const slash = selectedFile.lastIndexOf('/');
    if (slash > 0) return selectedFile.slice(0, slash);
  }
  return vaultPath;
}

/** The menu's folder for New File and New Folder: a folder itself, else its parent. */
export function menuFolder(node: MenuNode): string {
  return node.isDir ? node.path : parentFolder(node.path);
}

/** The known entries of a folder: the top level for the vault, else the loaded children of that entry. */
export function entriesOf(folder: string, vaultPath: string, files: FileEntry[]): FileEntry[] {
  if (folder === vaultPath) return files;
  const find = (entries: FileEntry[]): FileEntry[] | null => {
    for (const entry of entries) {
      if (entry.path === folder) return entry.children ?? [];
      if (entry.children) {
        const found = find(entry.children);
        if (found) return found;
      }
    }
    return null;
  };
  return find(files) ?? [];
}

export const existsMessage = (name: string) => `"${name}" 已存在，请使用其他名称`;

/** Why a name cannot be used in a folder, first failure wins; null when it can. */
export function nameProblem(name: string, siblings: FileEntry[], except?: string): string | null {
  if (name.trim() === '') return '文件夹名不能为空';
  if (name.includes('/') || name.includes('\0')) return '文件夹名不能包含 / 字符';
  if (name === '.' || name === '..') return `"${name}" 不是有效的文件夹名`;
  const lower = name.toLowerCase();
  if (siblings.some((entry) => entry.path !== except && entry.name.toLowerCase() === lower)) return existsMessage(name);
  return null;
}

/** The form's text for a failed create_directory. */
export function createFolderFailure(error: string, name: string): string {
  const lower = error.toLowerCase();
  if (lower.includes('exist') || lower.includes('already')) return existsMessage(name);
  return `创建失败: ${error}`;
}

/** The hint above the form's input. */
export function newFolderHint(folder: string): string {
  const last = folder.slice(folder.lastIndexOf('/') + 1);
  return `在 "${last || 'vault'}" 中新建文件夹`;
}

/** The name an uploaded file gets in the vault: its last segment, "\" counting as "/". */
export function replaceQuestion(name: string): string {
  return `A file named "${name}" already exists here. Replace it?`;
}

export function uploadName(path: string): string {
  const normal = path.replace(/\\/g, '/');
  return normal.slice(normal.lastIndexOf('/') + 1) || 'file';
}

export type RenamePlan = { kind: 'none' } | { kind: 'refuse'; message: string } | { kind: 'rename'; newPath: string };

/**
 * A rename typed into a row. The back end's rename replaces what it lands on,
 * so a name taken by a loaded sibling is refused, like odd names.
 */
export function planRename(oldPath: string, oldName: string, newName: string, siblings: FileEntry[]): RenamePlan {
  if (newName === oldName) return { kind: 'none' };
  const problem = nameProblem(newName, siblings, oldPath);
  if (problem) return { kind: 'refuse', message: problem };
  return { kind: 'rename', newPath: `${parentFolder(oldPath)}/${newName}` };
}

/** Why a delete must not reach the back end, or null. */
export function deleteRefusal(path: string, vaultPath: string): string | null {
  if (!path || path === vaultPath) return 'root';
  if (!path.startsWith(`${vaultPath}/`)) return 'outside';
  return null;
}

export function deleteQuestion(name: string, isDir: boolean): string {
  return isDir ? `Delete folder "${name}" and all its contents?` : `Delete file "${name}"?`;
}

/** The part of a name selected when renaming starts: the base name of a file, else all. */
export function renameSelection(name: string, isDir: boolean): [number, number] {
  const dot = name.lastIndexOf('.');
  if (!isDir && dot > 0) return [0, dot];
  return [0, name.length];
}
