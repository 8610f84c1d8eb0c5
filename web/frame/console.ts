import { log, LogLevel } from "../shell/log";

const locationPattern = /(?:@|\(|at )([^()\n]+)\)?$/;

/**
 * The caller's location prefix "[<location>] " from a stack text: the line with index 3 when
 * the text begins with "Error" (the engine's own first line), else the one with index 2.
 */
export function callerLocation(stack: string | undefined = new Error().stack): string {
  if (!stack) return "";
  const lines = stack.split("\n");
  const line = lines[stack.startsWith("Error") ? 3 : 2]?.trim();
  const match = line?.match(locationPattern);
  return match ? `[${match[1]}] ` : "";
}

function isPlainObject(value: unknown): value is object {
  if (value === null || typeof value !== "object") return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

/** One argument's text: plain objects as JSON (their text form when that fails), the rest as text. */
export function argumentText(value: unknown): string {
  if (isPlainObject(value)) {
    try {
      return JSON.stringify(value);
    } catch {
      // Circular or holding a BigInt: logging never throws.
    }
  }
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

const levels = {
  log: LogLevel.Trace,
  debug: LogLevel.Debug,
  info: LogLevel.Info,
  warn: LogLevel.Warn,
  error: LogLevel.Error,
} as const;

type Sink = (level: LogLevel, message: string) => Promise<unknown>;

const installed = new WeakSet<Console>();

/**
 * Sends every console line of the page to the shell's log as well, at the level of its
 * operation, with the caller's location in front; a failed assertion goes as an error.
 */
export function forwardConsoleToLog(sink: Sink = (level, message) => log(level, message), target: Console = console) {
  if (installed.has(target)) return;
  installed.add(target);
  const send = (level: LogLevel, message: string) => {
    // A failing log call must not come back through console.error.
    sink(level, message).catch(() => {});
  };
  for (const name of Object.keys(levels) as (keyof typeof levels)[]) {
    const original = target[name].bind(target);
    target[name] = (...args: unknown[]) => {
      original(...args);
      send(levels[name], callerLocation() + args.map(argumentText).join(" "));
    };
  }
  const assert = target.assert.bind(target);
  target.assert = (condition?: boolean, ...args: unknown[]) => {
    assert(condition, ...args);
    if (!condition) send(LogLevel.Error, "Assertion failed: " + args.map(argumentText).join(" "));
  };
}
