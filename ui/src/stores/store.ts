// The vault store: which folder is the vault, its tree as far as loaded, the open file and the theme mode.
import { create } from 'zustand';
import { loadSettings, readDirectory, readFile, saveSettings, selectFolder, writeFile } from '../services/commands';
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

  initializeVaultPath: () => Promise<void>;
  /** Resolves with the chosen folder, or null when nothing was chosen. */
  openVaultPicker: () => Promise<string | null>;
  loadFiles: () => Promise<void>;
  loadFolderChildren: (path: string) => Promise<void>;
  openFile: (path: string, name: string) => Promise<void>;
  updateContent: (text: string) => void;
  saveFile: () => Promise<void>;
  closeFile: () => Promise<void>;
  cycleTheme: () => void;
}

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

    set({ vaultPath: folder, files: [], selectedFile: null, content: '', isDirty: false });
    const { loadFiles } = get();
    void loadFiles();
    void startFileWatcher(folder, () => void get().loadFiles());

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
    if (!hasFileWatcher()) void startFileWatcher(vaultPath, () => void get().loadFiles());
    set({ isLoading: true });
    try {
      const files = await readDirectory(vaultPath);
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
    set({ content: text, isDirty: text !== get().originalContent });
  },

  saveFile: async () => {
    const { selectedFile, content } = get();
    if (!selectedFile) return;
    try {
      await writeFile(selectedFile, content);
    } catch (error) {
      console.error('Failed to save file:', error);
      throw error;
    }
    // typing may have gone on while the write ran
    set({ originalContent: content, isDirty: get().content !== content });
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
    });
  },

  cycleTheme: () => {
    set({ themeMode: nextThemeMode(get().themeMode) });
  },
}));

function under(path: string, folder: string): boolean {
  return path === folder || path.startsWith(`${folder}/`);
}

/** After a rename on disk, the open file (or the file inside a renamed folder) follows it. */
export function followRename(oldPath: string, newPath: string): void {
  const { selectedFile, selectedFileName } = useStore.getState();
  if (!selectedFile || !under(selectedFile, oldPath)) return;
  if (selectedFile === oldPath) {
    useStore.setState({ selectedFile: newPath, selectedFileName: newPath.slice(newPath.lastIndexOf('/') + 1) });
  } else {
    useStore.setState({ selectedFile: newPath + selectedFile.slice(oldPath.length), selectedFileName });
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
  });
}
