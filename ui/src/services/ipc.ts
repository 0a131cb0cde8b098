// Thin adapter over the page bridge the desktop shell injects.

export interface EventMessage<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

interface NorvuIpc {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  transformCallback(callback: (message: never) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  convertFileSrc(path: string): string;
}

declare global {
  interface Window {
    __NORVU_IPC__?: NorvuIpc;
  }
}

const MISSING_BRIDGE = 'Norvu page bridge is not available';

function bridge(): NorvuIpc {
  const ipc = window.__NORVU_IPC__;
  if (!ipc) throw MISSING_BRIDGE;
  return ipc;
}

export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  let ipc: NorvuIpc;
  try {
    ipc = bridge();
  } catch (error) {
    return Promise.reject(error);
  }
  return ipc.invoke(command, args) as Promise<T>;
}

export async function listen<T = unknown>(
  event: string,
  handler: (message: EventMessage<T>) => void,
): Promise<UnlistenFn> {
  const ipc = bridge();
  const handlerId = ipc.transformCallback(handler as (message: never) => void);
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', {
      event,
      target: { kind: 'Any' },
      handler: handlerId,
    });
  } catch (error) {
    // the shell never took the handler: do not leave it registered
    ipc.unregisterCallback(handlerId);
    throw error;
  }
  return async () => {
    ipc.unregisterCallback(handlerId);
    await invoke('plugin:event|unlisten', { event, eventId });
  };
}

export function toAssetUrl(path: string): string {
  return bridge().convertFileSrc(path);
}
