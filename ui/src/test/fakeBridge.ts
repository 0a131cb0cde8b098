import { vi } from 'vitest';

type Handler = (args: Record<string, unknown>) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/** A stand-in for the shell's page bridge: scripted command replies and an event hub. */
export function installFakeBridge(handlers: Record<string, Handler> = {}) {
  const calls: Call[] = [];
  const callbacks = new Map<number, (message: unknown) => void>();
  const subscriptions = new Map<number, { event: string; handler: number }>();
  let nextCallback = 1;
  let nextEvent = 1;

  const ipc = {
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push({ cmd, args });
      if (cmd === 'plugin:event|listen') {
        const id = nextEvent++;
        subscriptions.set(id, { event: args.event as string, handler: args.handler as number });
        return id;
      }
      if (cmd === 'plugin:event|unlisten') {
        subscriptions.delete(args.eventId as number);
        return null;
      }
      const handler = handlers[cmd];
      if (!handler) throw `Command ${cmd} not found`;
      return handler(args);
    }),
    transformCallback: (fn: (message: unknown) => void) => {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback: (id: number) => {
      callbacks.delete(id);
    },
    convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}`,
  };
  window.__NORVU_IPC__ = ipc as never;

  return {
    ipc,
    calls,
    callbacks,
    subscriptions,
    handlers,
    on(cmd: string, handler: Handler) {
      handlers[cmd] = handler;
    },
    commands(): string[] {
      return calls.map((c) => c.cmd);
    },
    callsOf(cmd: string): Call[] {
      return calls.filter((c) => c.cmd === cmd);
    },
    emit(event: string, payload: unknown) {
      for (const [id, sub] of subscriptions) {
        if (sub.event === event) callbacks.get(sub.handler)?.({ event, id, payload });
      }
    },
  };
}

export type FakeBridge = ReturnType<typeof installFakeBridge>;

export const baseSettings = {
  auto_approve: false,
  selected_model: 'sonnet',
  thinking_budget: 'none',
  mcp_servers: [],
  slash_commands: [{ id: 's1', name: 'sum', hint: null, description: 'd', content: 'c' }],
  env_snippets: [],
  context_limits: { sonnet: 200000 },
};
