import { plugin } from "./bridge";

// plugin "log": log {level, message, location} -> null. The shell files the record under the
// target "webview" (or "webview:<location>" when a location is given) in the frontend log.

export const LogLevel = { Trace: 1, Debug: 2, Info: 3, Warn: 4, Error: 5 } as const;
export type LogLevel = (typeof LogLevel)[keyof typeof LogLevel];

export const log = (level: LogLevel, message: string, location: string | null = null) =>
  plugin<null>("log", "log", { level, message, location });
