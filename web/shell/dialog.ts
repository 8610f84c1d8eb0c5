import { plugin } from "./bridge";

// plugin "dialog": native dialogs of the calling window.

export type DialogKind = "info" | "warning" | "error";

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface MessageOptions {
  title?: string;
  kind?: DialogKind;
  /** The buttons' labels; the answer is the label of the button pressed. */
  buttons?: { ok: string } | { ok: string; cancel: string } | { yes: string; no: string; cancel: string };
}

export interface AskOptions {
  title?: string;
  kind?: DialogKind;
  okLabel?: string;
  cancelLabel?: string;
}

export interface OpenOptions {
  title?: string;
  filters?: FileFilter[];
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
}

export interface SaveOptions {
  title?: string;
  filters?: FileFilter[];
  defaultPath?: string;
}

/** message {message, ...MessageOptions} -> the pressed button's label. */
export const message = (text: string, options: MessageOptions = {}) =>
  plugin<string | null>("dialog", "message", { message: text, ...options });
/** ask {message, ...AskOptions} -> true for yes. */
export const ask = (text: string, options: AskOptions = {}) => plugin<boolean>("dialog", "ask", { message: text, ...options });
/** confirm {message, ...AskOptions} -> true for ok. */
export const confirm = (text: string, options: AskOptions = {}) => plugin<boolean>("dialog", "confirm", { message: text, ...options });
/** open OpenOptions -> a path, a list of paths (multiple) or null when cancelled. */
export const open = (options: OpenOptions = {}) => plugin<string | string[] | null>("dialog", "open", options);
/** save SaveOptions -> the chosen path or null when cancelled. */
export const save = (options: SaveOptions = {}) => plugin<string | null>("dialog", "save", options);
