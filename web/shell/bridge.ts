/*
 * The page side of the shell bridge: the one road from a page to the shell.
 *
 * Contract with the native layer (every window, every page):
 *
 *   Before any page script runs, the shell installs a frozen global object `window.__VADU__`:
 *
 *     invoke(command: string, payload: object): Promise<unknown>
 *       Runs one shell command for the calling window and settles with its answer (any JSON
 *       value; `null` for commands without one). On failure the promise is rejected with a
 *       string: the error's text, or a JSON text for errors that carry data.
 *     listen(event: string, handler: (payload: unknown) => void): () => void
 *       Registers a handler for an event of the native side; the returned function removes it.
 *     emit(event: string, payload: unknown): void
 *       Called by the native layer (by evaluating script in the page) to deliver one event to
 *       every handler of that name, in registration order. Pages never call it.
 *
 *   Commands:
 *     "vadurpc:" + name        the shell's own IPC operations (web/ipc.ts), payload keyed by the
 *                              argument map; outside the access list.
 *     "plugin:<ns>|<command>"  plugin commands, named exactly as the keys of the access list; the
 *                              shell refuses any command the window's capability does not grant,
 *                              and anything else with "Command <id> not found". The payload of
 *                              each command this module uses is the type next to its wrapper
 *                              (window.ts, path.ts, fs.ts, dialog.ts, log.ts, os.ts, opener.ts,
 *                              http.ts).
 *
 *   Events (native to page):
 *     "window:resized"          { width: number, height: number }   inner size in logical pixels
 *     "window:close-requested"  {}   a close was asked for (the page's own close button through
 *                               plugin:window|close, or the command line). The shell does not
 *                               close the window by itself: the page runs its close chain and
 *                               then calls plugin:window|destroy, or keeps the window open.
 *     "http:body"               { rid, chunk: base64 } | { rid, done: true } | { rid, error: text }
 *                               the streamed body of a plugin:http|fetch, in order (http.ts).
 *
 * In a plain browser (no shell) `invoke` fails with "no shell bridge" and http.ts uses the
 * browser's own fetch.
 */

export interface ShellBridge {
  invoke(command: string, payload: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  emit(event: string, payload: unknown): void;
}

declare global {
  interface Window {
    __VADU__?: ShellBridge;
  }
}

export function shellBridge(): ShellBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__VADU__;
}

/** Runs a shell command; rejects with the shell's error text. */
export function invoke<T = unknown>(command: string, payload: object = {}): Promise<T> {
  const bridge = shellBridge();
  if (!bridge) return Promise.reject("no shell bridge");
  return bridge.invoke(command, payload) as Promise<T>;
}

/** Calls a plugin command, named as in the access list: plugin("window", "set_title", ...). */
export function plugin<T = unknown>(namespace: string, command: string, payload: object = {}): Promise<T> {
  return invoke<T>(`plugin:${namespace}|${command}`, payload);
}

/** Listens to a native event; without a shell nothing ever arrives. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  const bridge = shellBridge();
  if (!bridge) return () => {};
  return bridge.listen(event, handler as (payload: unknown) => void);
}

/** The text of a rejection of the shell, of an Error, or of anything else. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}
