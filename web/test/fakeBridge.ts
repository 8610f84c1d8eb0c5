import type { ShellBridge } from "../shell/bridge";

export type Handler = (payload: Record<string, unknown>) => unknown;

/** An in-memory shell bridge for unit tests: answers from a handler table, records every call. */
export function installFakeBridge(handlers: Record<string, Handler> = {}) {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const calls: { command: string; payload: Record<string, unknown> }[] = [];
  const bridge: ShellBridge = {
    invoke(command, payload) {
      const p = payload as Record<string, unknown>;
      calls.push({ command, payload: p });
      const handler = handlers[command];
      if (!handler) return Promise.reject(`Command ${command} not found`);
      try {
        return Promise.resolve(handler(p));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)!.delete(handler);
    },
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
    },
  };
  window.__VADU__ = bridge;
  return {
    bridge,
    calls,
    handlers,
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
    uninstall: () => {
      delete window.__VADU__;
    },
  };
}
