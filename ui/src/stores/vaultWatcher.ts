// Keeps the back end's vault watcher pointed at one folder and the page subscribed to its changes.
import { invoke, listen, type UnlistenFn } from '../services/ipc';

// One subscription per page; its presence means a watcher was started.
let unlistenFilesChanged: UnlistenFn | null = null;

// Starts run one after another, so a start never overlaps another's stop and
// subscribe, and exactly one subscription survives.
let watcherQueue: Promise<void> = Promise.resolve();

export function hasFileWatcher(): boolean {
  return unlistenFilesChanged !== null;
}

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

/** Tests only: forget the page's subscription without asking the bridge. */
export function resetFileWatcherForTests(): void {
  unlistenFilesChanged = null;
  watcherQueue = Promise.resolve();
}
