// The tree's file actions: create, rename, delete and upload, with their questions and alerts.
import { copyFileToVault, createFile, deleteFile, pathInfo, renameFile } from '../services/commands';
import { confirmDialog } from '../services/dialogs';
import { errorText } from '../services/errors';
import { followRename, forgetDeleted, useStore } from '../stores/store';
import { deleteQuestion, deleteRefusal, entriesOf, planRename, replaceQuestion, uploadName, type MenuNode } from './treeRules';

export async function createNewFile(folder: string): Promise<void> {
  const answer = window.prompt('Enter file name:', 'untitled.md');
  if (!answer) return;
  const path = `${folder}/${answer}`;
  try {
    await createFile(path, '');
    const { loadFiles, openFile } = useStore.getState();
    await loadFiles();
    await openFile(path, answer);
  } catch (error) {
    console.error('Failed to create file:', error);
    window.alert(`Failed to create: ${errorText(error)}`);
  }
}

export async function renameNode(oldPath: string, oldName: string, newName: string): Promise<void> {
  const { files, vaultPath, loadFiles } = useStore.getState();
  const parent = oldPath.slice(0, oldPath.lastIndexOf('/'));
  const plan = planRename(oldPath, oldName, newName, entriesOf(parent, vaultPath ?? '', files));
  if (plan.kind === 'none') return;
  if (plan.kind === 'refuse') {
    window.alert(plan.message);
    return;
  }
  try {
    await renameFile(oldPath, plan.newPath);
    followRename(oldPath, plan.newPath);
    await loadFiles();
  } catch (error) {
    console.error('Failed to rename:', error);
    window.alert(`Failed to rename: ${errorText(error)}`);
  }
}

export async function deleteNode(node: MenuNode): Promise<void> {
  const vaultPath = useStore.getState().vaultPath ?? '';
  const refusal = deleteRefusal(node.path, vaultPath);
  if (refusal === 'root') {
    console.error('Cannot delete vault root!');
    return;
  }
  if (refusal === 'outside') {
    console.error('Path is not within vault:', node.path);
    return;
  }
  const yes = await confirmDialog(deleteQuestion(node.name, node.isDir), {
    title: 'Confirm Delete',
    kind: 'warning',
    okLabel: 'Delete',
    cancelLabel: 'Cancel',
  });
  if (!yes) return;
  try {
    await deleteFile(node.path);
    forgetDeleted(node.path);
    await useStore.getState().loadFiles();
  } catch (error) {
    console.error('Failed to delete:', error);
    window.alert(`Failed to delete: ${errorText(error)}`);
  }
}

/**
 * Copies the chosen files into `folder` one after another; a file of the same name is replaced
 * only when the user says so. The first failure stops it. An open file that was replaced follows.
 */
export async function uploadInto(folder: string, paths: string[]): Promise<void> {
  const copied: string[] = [];
  try {
    for (const src of paths) {
      const name = uploadName(src);
      const dest = `${folder}/${name}`;
      // what is on disk now, hidden names included; a path that cannot be examined stops the upload
      const there = await pathInfo(dest);
      if (there && !there.is_dir && !(await confirmDialog(replaceQuestion(name), REPLACE_OPTIONS))) continue;
      await copyFileToVault(src, dest);
      copied.push(dest);
    }
  } catch (error) {
    window.alert(`上传失败: ${errorText(error)}`);
    return;
  } finally {
    const { selectedFile, followDisk } = useStore.getState();
    if (selectedFile && copied.includes(selectedFile)) void followDisk(true);
  }
  await useStore.getState().loadFiles();
}

const REPLACE_OPTIONS = { title: 'Replace File', kind: 'warning', okLabel: 'Replace', cancelLabel: 'Cancel' };
