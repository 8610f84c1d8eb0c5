import { readFileSync } from "node:fs";
import path from "node:path";
import type { Browser, BrowserContext, Page } from "@playwright/test";

const fakeBridge = readFileSync(path.join(import.meta.dirname, "fake-bridge.js"), "utf8");

function fromSetup(name: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the browser tests with "npx playwright test"`);
  return value;
}

/** The built web interface, as the global setup serves it. */
export const appUrl = () => fromSetup("VADU_E2E_APP_URL");
/** A test page of e2e/pages, as the global setup built and serves it. */
export const testPageUrl = (name: string) => `${fromSetup("VADU_E2E_PAGES_URL")}${name}.html`;
/** Where a run keeps what a person may want to look at afterwards (screenshots). */
export const artifactDir = () => fromSetup("VADU_E2E_ARTIFACTS");

/** The viewport of a window of the desktop tool. */
export const windowSize = { width: 1460, height: 800 };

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
  /** Uncaught page errors and console errors, in order. */
  consoleErrors: string[];
  consoleWarnings: string[];
  /** For the report of a failed test: console errors and warnings, failed requests and error answers, with times. */
  trail: string[];
  close(): Promise<void>;
}

/** The pages open in this worker, for the report of a failed test. */
const openPages = new Set<OpenPage>();
export const pagesOpen = (): readonly OpenPage[] => [...openPages];

/** A fresh context (its own local storage) with one page of the web interface and the fake bridge. */
export async function openApp(browser: Browser, options: OpenOptions = {}): Promise<OpenPage> {
  const own = options.context === undefined;
  const context = options.context ?? (await newContext(browser, options.locale));
  const storage = options.storage ?? {};
  const page = await context.newPage();
  await page.addInitScript({
    content:
      `window.__FAKE_SETUP__ = ${JSON.stringify(options.fake ?? {})};\n` +
      `for (const [k, v] of Object.entries(${JSON.stringify(storage)})) localStorage.setItem(k, v);\n` +
      fakeBridge,
  });
  const consoleErrors: string[] = [];
  const consoleWarnings: string[] = [];
  const trail: string[] = [];
  const note = (line: string) => trail.push(`${new Date().toISOString().slice(11, 23)} ${line}`);
  page.on("pageerror", (e) => {
    consoleErrors.push(String(e));
    note(`page error: ${String(e)}`);
  });
  page.on("console", (m) => {
    if (m.type() === "error") consoleErrors.push(m.text());
    if (m.type() === "warning") consoleWarnings.push(m.text());
    if (m.type() === "error" || m.type() === "warning") note(`console ${m.type()}: ${m.text()}`);
  });
  page.on("requestfailed", (r) => {
    // The request's own times (ms after its start; -1: not reached), to tell a request that waited
    // in the browser from an answer that came late.
    const t = r.timing();
    const times = `started ${new Date(t.startTime).toISOString().slice(11, 23)}, sent +${Math.round(t.requestStart)}, answer +${Math.round(t.responseStart)}`;
    note(`request failed: ${r.method()} ${r.url()}: ${r.failure()?.errorText} (${times})`);
  });
  page.on("response", (r) => {
    if (r.status() >= 400) note(`answer ${r.status()}: ${r.request().method()} ${r.url()}`);
  });
  const app: OpenPage = {
    context,
    page,
    consoleErrors,
    consoleWarnings,
    trail,
    close: async () => {
      openPages.delete(app);
      await (own ? context.close() : page.close());
    },
  };
  openPages.add(app);
  await options.prepare?.(page);
  const url = (options.url ?? appUrl()) + (options.query ? `?${options.query}` : "") + (options.hash ? `#${options.hash}` : "");
  await page.goto(url, { waitUntil: options.waitUntil ?? "load" });
  return app;
}

/** A fresh context: its own local storage, the given browser language list. */
export function newContext(browser: Browser, locale = "en-US"): Promise<BrowserContext> {
  return browser.newContext({ locale, viewport: windowSize });
}

export type Call = { command: string; payload: Record<string, unknown> };

/** The calls the page made to the fake bridge, optionally only those of one command. */
export async function calls(page: Page, command?: string): Promise<Call[]> {
  const all = (await page.evaluate("window.__FAKE__.calls")) as Call[];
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

/** What the fake shell holds: the files written, whether the window was destroyed. */
export const written = (page: Page) =>
  page.evaluate(() => (window as unknown as { __FAKE__: { written: Record<string, string> } }).__FAKE__.written);
export const destroyed = (page: Page) =>
  page.evaluate(() => (window as unknown as { __FAKE__: { destroyed: boolean } }).__FAKE__.destroyed);

/** The shell's request to close the window (its close button or the window manager). */
export const requestClose = (page: Page) =>
  page.evaluate(() => (window as unknown as { __FAKE__: { fire(e: string): void } }).__FAKE__.fire("window:close-requested"));

/** Answers the next shell dialogs (message buttons, chosen paths, null for a cancelled one). */
export const queueAnswers = (page: Page, ...answers: unknown[]) =>
  page.evaluate((a) => (window as unknown as { __FAKE__: { dialogAnswers: unknown[] } }).__FAKE__.dialogAnswers.push(...a), answers);

/** The repository's icon files as the fake file system serves them, under their resolved paths. */
export function iconFiles(): Record<string, FakeFile> {
  const files: Record<string, FakeFile> = {};
  for (const kind of ["default", "dff"]) {
    const name = `resources/${kind}_icon.png`;
    files[`/fake/resources/${name}`] = { base64: readFileSync(name).toString("base64") };
  }
  return files;
}
