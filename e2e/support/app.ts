import { readFileSync } from "node:fs";
import path from "node:path";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { inject } from "vitest";

const fakeBridge = readFileSync(path.join(import.meta.dirname, "fake-bridge.js"), "utf8");

export const appUrl = () => inject("appUrl");
export const artifactDir = () => inject("artifactDir");

/** The run's one browser, shared by every test file of a worker. */
let browser: Promise<Browser> | undefined;
export function sharedBrowser(): Promise<Browser> {
  browser ??= chromium.connect(inject("wsEndpoint"));
  return browser;
}

export type FakeFile = { text: string } | { base64: string };

export interface FakeSetup {
  /** Answer of get_startup_config; null makes it fail. */
  config?: unknown;
  /** The answer waits until the page's window.__FAKE__.releaseConfig() is called. */
  holdConfig?: boolean;
  files?: Record<string, FakeFile>;
  dffJson?: Record<string, unknown>;
  dialogAnswers?: unknown[];
  /** Paths whose writing fails as a refused permission does. */
  unwritable?: string[];
  window?: { resizable?: boolean; maximized?: boolean; width?: number; height?: number };
}

export interface OpenOptions {
  fake?: FakeSetup;
  /** Text after "#" of the page address. */
  hash?: string;
  /** Query of the page address, without "?". */
  query?: string;
  /** The browser's language list (navigator.languages). */
  locale?: string;
  /** Local-storage entries set before any page script. */
  storage?: Record<string, string>;
  /** A context to open the page in (its storage is shared); by default a fresh one. */
  context?: BrowserContext;
  /** Another page than the web interface's, with the same fake bridge. */
  url?: string;
  /** Runs before the page loads (for example to install the page clock). */
  prepare?: (page: Page) => Promise<unknown>;
  /** How far the page has loaded when openApp returns: "load" (the default) or only "commit". */
  waitUntil?: "load" | "commit";
}

export interface OpenPage {
  context: BrowserContext;
  page: Page;
  consoleErrors: string[];
  close(): Promise<void>;
}

/** A fresh context (its own local storage) with one page of the web interface and the fake bridge. */
export async function openApp(options: OpenOptions = {}): Promise<OpenPage> {
  const own = options.context === undefined;
  const context = options.context ?? (await newContext(options.locale));
  const storage = options.storage ?? {};
  const page = await context.newPage();
  await page.addInitScript({
    content:
      `window.__FAKE_SETUP__ = ${JSON.stringify(options.fake ?? {})};\n` +
      `for (const [k, v] of Object.entries(${JSON.stringify(storage)})) localStorage.setItem(k, v);\n` +
      fakeBridge,
  });
  const consoleErrors: string[] = [];
  page.on("pageerror", (e) => consoleErrors.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error") consoleErrors.push(m.text());
  });
  await options.prepare?.(page);
  const url = (options.url ?? appUrl()) + (options.query ? `?${options.query}` : "") + (options.hash ? `#${options.hash}` : "");
  await page.goto(url, { waitUntil: options.waitUntil ?? "load" });
  return { context, page, consoleErrors, close: () => (own ? context.close() : page.close()) };
}

/** A fresh context: its own local storage, the given browser language list. */
export async function newContext(locale = "en-US"): Promise<BrowserContext> {
  const b = await sharedBrowser();
  return b.newContext({ locale, viewport: { width: 1460, height: 800 } });
}

/** The calls the page made to the fake bridge, optionally only those of one command. */
export async function calls(page: Page, command?: string): Promise<{ command: string; payload: Record<string, unknown> }[]> {
  const all = (await page.evaluate("window.__FAKE__.calls")) as { command: string; payload: Record<string, unknown> }[];
  return command ? all.filter((c) => c.command === command) : all;
}

/**
 * How many `method` requests whose URL ends with `path` the page sent through the shell. Counted
 * on the page's side: the server's access line of a request may come late, and a DELETE, which
 * the page gives 200 ms, may never reach the server on a loaded machine.
 */
export async function requestsSent(page: Page, method: string, path: string): Promise<number> {
  return (await calls(page, "plugin:http|fetch")).filter((c) => c.payload.method === method && String(c.payload.url).endsWith(path)).length;
}

/** The records that the page sent to the log plugin. */
export async function logs(page: Page): Promise<{ level: number; message: string; location: string | null }[]> {
  return (await page.evaluate("window.__FAKE__.logs")) as { level: number; message: string; location: string | null }[];
}

/** The repository's icon files as the fake file system serves them, under their resolved paths. */
export function iconFiles(): Record<string, FakeFile> {
  const files: Record<string, FakeFile> = {};
  for (const kind of ["default", "dff"]) {
    const name = `resources/${kind}_icon.png`;
    files[`/fake/resources/${name}`] = { base64: readFileSync(name).toString("base64") };
  }
  return files;
}
