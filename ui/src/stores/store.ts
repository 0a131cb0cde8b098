import { create } from 'zustand';
import { loadSettings, readDirectory, readFile, saveSettings, selectFolder, writeFile } from '../services/commands';
import { invoke, listen, type UnlistenFn } from '../services/ipc';
import { getThemeMode, nextThemeMode, type ThemeMode } from '../services/theme';
import type { FileEntry } from '../services/types';

const IMAGE_TYPES = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'ico', 'bmp']);
const DOCUMENT_TYPES = new Set(['pdf', 'doc', 'docx', 'xls', 'xlsx', 'ppt', 'pptx']);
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

// One subscription per page; its presence means a watcher was started.
let unlistenFilesChanged: UnlistenFn | null = null;

export async function stopFileWatcher(): Promise<void> {
  if (unlistenFilesChanged) {
    const unlisten = unlistenFilesChanged;
    unlistenFilesChanged = null;
    try {
      await unlisten();
    } catch {
      // the page forgets the handler either way
    }
  }
  try {
    await invoke('stop_watching');
  } catch {
    // nothing was being watched, or the watcher is already gone
  }
}

// Starts run one after another, so a start never overlaps another's stop and
// subscribe, and exactly one subscription survives.
let watcherQueue: Promise<void> = Promise.resolve();

export function startFileWatcher(path: string, onChange: () => void): Promise<void> {
  const run = watcherQueue.then(() => restartFileWatcher(path, onChange));
  watcherQueue = run.catch(() => {});
  return run;
}

async function restartFileWatcher(path: string, onChange: () => void): Promise<void> {
  await stopFileWatcher();
  try {
    unlistenFilesChanged = await listen('files:changed', () => {
      console.log('[Store] Files changed event received, refreshing...');
      onChange();
    });
    await invoke('start_watching', { path });
    console.log('[Store] Started file watcher for:', path);
  } catch (error) {
    console.error('[Store] Failed to start file watcher:', error);
  }
}

/** Lower-cased text after the last "."; a name without one gives the whole name. */
export function fileType(name: string): string {
  const dot = name.lastIndexOf('.');
  return (dot >= 0 ? name.slice(dot + 1) : name).toLowerCase();
}

export function isPreviewOnlyType(name: string): boolean {
  const type = fileType(name);
  return IMAGE_TYPES.has(type) || DOCUMENT_TYPES.has(type);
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

function errorText(error: unknown): string {
  return typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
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
    if (!unlistenFilesChanged) void startFileWatcher(vaultPath, () => void get().loadFiles());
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
