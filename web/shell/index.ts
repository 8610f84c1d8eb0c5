// The one module through which pages reach the shell.
export { errorText, invoke, listen, plugin, shellBridge, type ShellBridge } from "./bridge";
export { api } from "./api";
export * as dialog from "./dialog";
export * as fs from "./fs";
export { fetch } from "./http";
export { log, LogLevel } from "./log";
export { openUrl } from "./opener";
export { osType } from "./os";
export { resolveResource } from "./path";
export * as shellWindow from "./window";
