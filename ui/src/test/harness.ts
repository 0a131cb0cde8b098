// One set-up for interface tests: the fake bridge, every store back to its first state, quiet console.
import { vi } from 'vitest';
import { resetChatRuntime, useChatStore } from '../stores/chatStore';
import { useStore } from '../stores/store';
import { useFocusStore } from '../tasks/focusStore';
import { useGtdStore } from '../tasks/gtdStore';
import { installFakeBridge, type FakeBridge } from './fakeBridge';

interface ResettableStore {
  getInitialState: () => unknown;
  setState: (state: never, replace: true) => void;
}

// Each store of the interface, so every test starts from its first state.
const STORES: ResettableStore[] = [useStore, useChatStore, useGtdStore, useFocusStore] as unknown as ResettableStore[];

export function setupHarness(handlers: Parameters<typeof installFakeBridge>[0] = {}): FakeBridge {
  const bridge = installFakeBridge(handlers);
  for (const store of STORES) store.setState(store.getInitialState() as never, true);
  resetChatRuntime();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  return bridge;
}

/** Sends one chat event of a run, as the back end's readers do. */
export function emitChat(bridge: FakeBridge, type: 'init' | 'stream' | 'done' | 'error', data: unknown, sessionId = 'run-1') {
  bridge.emit(`chat:${type}`, { session_id: sessionId, event_type: type, data });
}
