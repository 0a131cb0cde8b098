// The vault store: which folder is the vault, its tree as far as loaded, the open file and the theme mode.
import { create } from 'zustand';
import {
  loadSettings,
  pathInfo,
  readDirectory,
  readFile,
  saveSettings,
  selectFolder,
  writeFile,
} from '../services/commands';
import { confirmDialog } from '../services/dialogs';
import { errorText } from '../services/errors';
import { getThemeMode, nextThemeMode, type ThemeMode } from '../services/theme';
import type { FileEntry } from '../services/types';
import { isPreviewOnlyType } from '../lib/fileKinds';
import { hasFileWatcher, startFileWatcher } from './vaultWatcher';

export { startFileWatcher, stopFileWatcher } from './vaultWatcher';

const DISCARD_QUESTION = 'You have unsaved changes. Discard them?';
const BINARY_FILE_MESSAGE = 'This file cannot be previewed because it is a binary (non-text) file.';

export interface Store {
  vaultPath: string | null;
  files: FileEntry[];
  selectedFile: string | null;
  selectedFileName: string | null;
  content: string;
  originalContent: string;
  isDirty: boolean;
  isLoading: boolean;
  fileError: string | null;
  themeMode: ThemeMode;
  /** Counts replacements of the open file on disk, so previews that read the file read it again. */
  fileRevision: number;
  /**
   * The open file was last seen gone from disk or no longer readable as text: the text shown is
   * then on disk nowhere, so it counts as unsaved.
   */
  diskUnreadable: boolean;

  initializeVaultPath: () => Promise<void>;
  /** Resolves with the chosen folder, or null when nothing was chosen. */
  openVaultPicker: () => Promise<string | null>;
  loadFiles: () => Promise<void>;
  loadFolderChildren: (path: string) => Promise<void>;
  openFile: (path: string, name: string) => Promise<void>;
  updateContent: (text: string) => void;
  saveFile: () => Promise<void>;
  closeFile: () => Promise<void>;
  /**
   * Reads the open file again: a file without unsaved edits takes the text on disk; one with
   * edits keeps them (saving then asks). `replaced` also makes previews read the file again.
   */
  followDisk: (replaced?: boolean) => Promise<void>;
  cycleTheme: () => void;
}

// Folders the user has open in the tree: a reload lists them again instead of dropping them.
const openFolders = new Set<string>();

export function setFolderOpen(path: string, open: boolean): void {
  if (open) openFolders.add(path);
  else openFolders.delete(path);
}

/** The open folders, as the tree component takes them when it is built. */
export function openFolderState(): Record<string, boolean> {
  return Object.fromEntries([...openFolders].map((path) => [path, true]));
}

export function forgetOpenFolders(): void {
  openFolders.clear();
}

function findEntry(entries: FileEntry[], path: string): FileEntry | null {
  for (const entry of entries) {
    if (entry.path === path) return entry;
    if (entry.children && path.startsWith(`${entry.path}/`)) return findEntry(entry.children, path);
  }
  return null;
}

// Any read of the open file that started before a later open, save or read is stale.
let diskTurn = 0;

function withChildren(entries: FileEntry[], folder: string, children: FileEntry[]): FileEntry[] {
  return entries.map((entry) => {
    if (entry.path === folder) return { ...entry, children };
    if (entry.children) return { ...entry, children: withChildren(entry.children, folder, children) };
    return entry;
  });
}

// The shell's window.confirm answers with a promise; a plain browser answers at once.
async function askToDiscard(): Promise<boolean> {
  const answer = window.confirm(DISCARD_QUESTION) as unknown as boolean | Promise<boolean>;
  return (await answer) === true;
}

const CHANGED_ON_DISK = {
  message: (name: string) => `"${name}" was changed on disk since it was opened. Replace it with your version?`,
  options: { title: 'File Changed on Disk', kind: 'warning', okLabel: 'Replace', cancelLabel: 'Cancel' },
};

const MISSING_ON_DISK = {
  message: (name: string) =>
    `"${name}" was deleted or renamed on disk since it was opened. Save your version under this name?`,
  options: { title: 'File Missing on Disk', kind: 'warning', okLabel: 'Save', cancelLabel: 'Cancel' },
};

// What a save must ask before writing over `path`: nothing while the disk holds the text last
// read or saved. A file that cannot be read back (gone, renamed, no longer text) is never
// written over unasked.
async function diskQuestion(path: string, original: string) {
  try {
    return (await readFile(path)) === original ? null : CHANGED_ON_DISK;
  } catch {
    try {
      return (await pathInfo(path)) ? CHANGED_ON_DISK : MISSING_ON_DISK;
    } catch {
      return CHANGED_ON_DISK;
    }
  }
}

// Saves run one after another: each compares the disk with what the one before it wrote.
let saving: Promise<unknown> = Promise.resolve();

// The editor state of a freshly opened file: its text is both the buffer and
// the saved copy, so it starts clean.
function openedFile(path: string, name: string, text: string, fileError: string | null) {
  return {
    selectedFile: path,
    selectedFileName: name,
    content: text,
    originalContent: text,
    isDirty: false,
    isLoading: false,
    fileError,
    diskUnreadable: false,
  };
}

export const useStore = create<Store>()((set, get) => ({
  vaultPath: null,
  files: [],
  selectedFile: null,
  selectedFileName: null,
  content: '',
  originalContent: '',
  isDirty: false,
  isLoading: false,
  fileError: null,
  themeMode: getThemeMode(),
  fileRevision: 0,
  diskUnreadable: false,

  initializeVaultPath: async () => {
    try {
      const settings = await loadSettings();
      if (settings.vault_path) set({ vaultPath: settings.vault_path });
    } catch (error) {
      console.error('Failed to initialize vault path:', error);
    }
  },

  openVaultPicker: async () => {
    let folder: string | null;
    try {
      folder = await selectFolder();
    } catch (error) {
      console.error('Failed to open folder picker:', error);
      return null;
    }
    if (!folder) return null;

    forgetOpenFolders();
    set({ vaultPath: folder, files: [], selectedFile: null, content: '', isDirty: false, diskUnreadable: false });
    const { loadFiles } = get();
    void loadFiles();
    void startFileWatcher(folder, () => onVaultChanged(get()));

    try {
      const settings = await loadSettings();
      await saveSettings({ ...settings, vault_path: folder });
    } catch (error) {
      console.error('Failed to save vault path:', error);
    }
    return folder;
  },

  loadFiles: async () => {
    const { vaultPath } = get();
    if (!vaultPath) return;
    if (!hasFileWatcher()) void startFileWatcher(vaultPath, () => onVaultChanged(get()));
    set({ isLoading: true });
    try {
      let files = await readDirectory(vaultPath);
      // parents first, so a folder open inside an open folder is found
      const open = [...openFolders].filter((p) => p.startsWith(`${vaultPath}/`)).sort((a, b) => a.length - b.length);
      for (const folder of open) {
        if (!findEntry(files, folder)?.is_dir) continue;
        try {
          files = withChildren(files, folder, await readDirectory(folder));
        } catch {
          // gone since: it shows as it was listed
        }
      }
      set({ files, isLoading: false });
    } catch (error) {
      console.error('Failed to load files:', error);
      set({ files: [], isLoading: false });
    }
  },

  loadFolderChildren: async (path) => {
    try {
      const children = await readDirectory(path);
      set({ files: withChildren(get().files, path, children) });
    } catch (error) {
      console.error('Failed to load folder children:', error);
    }
  },

  openFile: async (path, name) => {
    if (get().selectedFile === path) return;
    if (get().isDirty && !(await askToDiscard())) return;
    diskTurn++;

    if (isPreviewOnlyType(name)) {
      set(openedFile(path, name, '', null));
      return;
    }

    set({ isLoading: true });
    try {
      const text = await readFile(path);
      set(openedFile(path, name, text, null));
    } catch (error) {
      console.error('Failed to open file:', error);
      const message = errorText(error);
      const lower = message.toLowerCase();
      const binary = lower.includes('utf') || lower.includes('invalid') || lower.includes('not valid');
      set(openedFile(path, name, '', binary ? BINARY_FILE_MESSAGE : `This file cannot be previewed: ${message}`));
    }
  },

  updateContent: (text) => {
    set({ content: text, isDirty: text !== get().originalContent || get().diskUnreadable });
  },

  saveFile: () => {
    const run = saving.then(saveOpenFile);
    saving = run.catch(() => {});
    return run;
  },

  closeFile: async () => {
    if (get().isDirty && !(await askToDiscard())) return;
    set({
      selectedFile: null,
      selectedFileName: null,
      content: '',
      originalContent: '',
      isDirty: false,
      fileError: null,
      diskUnreadable: false,
    });
  },

  followDisk: async (replaced = false) => {
    const { selectedFile, selectedFileName, fileError } = get();
    if (!selectedFile) return;
    if (isPreviewOnlyType(selectedFileName || selectedFile)) {
      if (replaced) set({ fileRevision: get().fileRevision + 1 });
      return;
    }
    if (fileError !== null && !replaced) return;
    const turn = ++diskTurn;
    let text: string;
    try {
      text = await readFile(selectedFile);
    } catch {
      // gone, renamed or no longer text: the text shown is kept, and now is on disk nowhere
      const now = get();
      if (turn === diskTurn && now.selectedFile === selectedFile && now.fileError === null)
        set({ diskUnreadable: true, isDirty: true });
      return;
    }
    const now = get();
    if (turn !== diskTurn || now.selectedFile !== selectedFile) return;
    if (now.fileError !== null) {
      set(openedFile(selectedFile, now.selectedFileName ?? '', text, null));
      return;
    }
    const edited = now.content !== now.originalContent;
    // edits stay as they are; saving then asks when the disk differs
    if (text === now.originalContent || edited) {
      if (now.diskUnreadable) set({ diskUnreadable: false, isDirty: edited });
      return;
    }
    set({ content: text, originalContent: text, diskUnreadable: false, isDirty: false });
  },

  cycleTheme: () => {
    set({ themeMode: nextThemeMode(get().themeMode) });
  },
}));

async function saveOpenFile(): Promise<void> {
  const { selectedFile, selectedFileName, content, originalContent } = useStore.getState();
  if (!selectedFile) return;
  diskTurn++;
  // Another program may have written, removed or renamed the file since it was read: never
  // overwrite or recreate it unasked.
  const question = await diskQuestion(selectedFile, originalContent);
  if (question) {
    const name = selectedFileName || selectedFile.slice(selectedFile.lastIndexOf('/') + 1);
    const yes = await confirmDialog(question.message(name), question.options);
    // nothing written: the edits stay in the editor, the disk as it is
    if (!yes || useStore.getState().selectedFile !== selectedFile) return;
  }
  // a read that started while the question was open sees the text before this write
  diskTurn++;
  try {
    await writeFile(selectedFile, content);
  } catch (error) {
    console.error('Failed to save file:', error);
    throw error;
  }
  if (useStore.getState().selectedFile !== selectedFile) return;
  // typing may have gone on while the write ran
  useStore.setState({
    originalContent: content,
    diskUnreadable: false,
    isDirty: useStore.getState().content !== content,
  });
}

// A change anywhere in the vault: the tree is listed again and the open file follows the disk.
function onVaultChanged(store: Store): void {
  void store.loadFiles();
  void store.followDisk();
}

function under(path: string, folder: string): boolean {
  return path === folder || path.startsWith(`${folder}/`);
}

/** After a rename on disk, the open file (or the file inside a renamed folder) follows it. */
export function followRename(oldPath: string, newPath: string): void {
  const { selectedFile, selectedFileName } = useStore.getState();
  if (!selectedFile || !under(selectedFile, oldPath)) return;
  // a read of the old path that failed meanwhile says nothing about the new one
  const { content, originalContent } = useStore.getState();
  const known = { diskUnreadable: false, isDirty: content !== originalContent };
  if (selectedFile === oldPath) {
    const name = newPath.slice(newPath.lastIndexOf('/') + 1);
    useStore.setState({ selectedFile: newPath, selectedFileName: name, ...known });
  } else {
    useStore.setState({ selectedFile: newPath + selectedFile.slice(oldPath.length), selectedFileName, ...known });
  }
}

/** After a delete on disk, an open file that was removed is closed without a question. */
export function forgetDeleted(path: string): void {
  const { selectedFile } = useStore.getState();
  if (!selectedFile || !under(selectedFile, path)) return;
  useStore.setState({
    selectedFile: null,
    selectedFileName: null,
    content: '',
    originalContent: '',
    isDirty: false,
    fileError: null,
    diskUnreadable: false,
  });
}
