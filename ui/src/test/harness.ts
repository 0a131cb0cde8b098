// One set-up for interface tests: the fake bridge, every store back to its first state, quiet console.
import { vi } from 'vitest';
import { useAuthStore } from '../auth/authStore';
import { resetChatRuntime, useChatStore } from '../stores/chatStore';
import { useProjectStore } from '../stores/projectStore';
import { forgetOpenFolders, useStore } from '../stores/store';
import { resetFileWatcherForTests } from '../stores/vaultWatcher';
import { useFocusStore } from '../tasks/focusStore';
import { useGtdStore } from '../tasks/gtdStore';
import { installFakeBridge, type FakeBridge } from './fakeBridge';

interface ResettableStore {
  getInitialState: () => unknown;
  setState: (state: never, replace: true) => void;
}

// Each store of the interface, so every test starts from its first state.
const STORES = [
  useStore,
  useChatStore,
  useProjectStore,
  useAuthStore,
  useGtdStore,
  useFocusStore,
] as unknown as ResettableStore[];

// The page's own dialogs, put back before each test replaces them.
const pageDialogs = { alert: window.alert, confirm: window.confirm, prompt: window.prompt };

/**
 * Installs the fake bridge (the watcher's commands answer null unless given),
 * resets every store and the watcher's subscription, and silences the console.
 */
export function setupHarness(handlers: Parameters<typeof installFakeBridge>[0] = {}): FakeBridge {
  const bridge = installFakeBridge({ stop_watching: () => null, start_watching: () => null, ...handlers });
  resetFileWatcherForTests();
  forgetOpenFolders();
  for (const store of STORES) store.setState(store.getInitialState() as never, true);
  Object.assign(window, pageDialogs);
  resetChatRuntime();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  return bridge;
}

/** The shell's window.confirm answers through a promise; this one answers `answer`. */
export function confirmAnswers(answer: boolean) {
  const confirm = vi.fn(() => Promise.resolve(answer) as unknown as boolean);
  window.confirm = confirm;
  return confirm;
}

/** Lets pending promise callbacks and zero-delay timers run. */
export const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

/** Sends one chat event of a run, as the back end's readers do. */
export function emitChat(
  bridge: FakeBridge,
  type: 'init' | 'stream' | 'done' | 'error',
  data: unknown,
  sessionId = 'run-1',
) {
  bridge.emit(`chat:${type}`, { session_id: sessionId, event_type: type, data });
}
