import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { test as base, type BrowserContext, type TestInfo } from "@playwright/test";
import { newContext, openApp, pagesOpen, type OpenOptions, type OpenPage } from "./app";
import { rigsRunning, startBusRig, type BusRig } from "./bus-rig";

// The fixtures of every browser test. Import `test` and `expect` from here.
//
//   openApp(options)   a page of the web interface (or, with `url`, a test page) in a fresh context
//                      with the fake shell bridge; closed after the test
//   newContext(locale) a context to share between pages of one test; closed after the test
//   rig                the real local server and the bus simulator, one per worker, started from
//                      the simulated bus that the file sets with test.use({ bus: { ... } })
//
// When a test fails, the report shows what went wrong in every page still open (page errors,
// console errors and warnings, failed requests, error answers, with times) and the lines the
// server and the simulator wrote during the test; their whole logs are attached to the result.

/** The fixture `openApp`, for helpers that open pages. */
export type OpenApp = (options?: OpenOptions) => Promise<OpenPage>;

interface TestFixtures {
  openApp: OpenApp;
  newContext: (locale?: string) => Promise<BrowserContext>;
  failureReport: void;
}

interface WorkerFixtures {
  /** The simulated bus of the file's rig (vadu-sim's --config-json). */
  bus: Record<string, unknown> | undefined;
  rig: BusRig;
}

export const test = base.extend<TestFixtures, WorkerFixtures>({
  bus: [undefined, { scope: "worker", option: true }],

  rig: [
    async ({ bus }, use) => {
      if (!bus) throw new Error("the rig needs a simulated bus: test.use({ bus: { modules: [...] } }) in the file");
      const rig = await startBusRig(bus);
      try {
        await use(rig);
      } finally {
        await rig.close();
      }
    },
    { scope: "worker", timeout: 120_000 },
  ],

  openApp: async ({ browser }, use) => {
    const opened: OpenPage[] = [];
    await use(async (options) => {
      const app = await openApp(browser, options);
      opened.push(app);
      return app;
    });
    for (const app of opened) await app.close();
  },

  newContext: async ({ browser }, use) => {
    const contexts: BrowserContext[] = [];
    await use(async (locale) => {
      const context = await newContext(browser, locale);
      contexts.push(context);
      return context;
    });
    for (const context of contexts) await context.close();
  },

  // Set up after the test's pages and contexts, so that it reports before they are closed.
  failureReport: [
    async ({ openApp: _app, newContext: _context }, use, testInfo) => {
      const start = rigsRunning().map((rig) => ({ rig, host: rig.logs().host.length, sim: rig.logs().sim.length }));
      await use();
      if (testInfo.status === testInfo.expectedStatus) return;
      await reportFailure(testInfo, start);
    },
    { auto: true },
  ],
});

export { expect } from "@playwright/test";

/**
 * The whole text, whitespace and all, for toHaveText (which compares a string with its
 * whitespace collapsed, and a regular expression with the text as it is).
 */
export const exactly = (text: string) => new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`);

type LogStart = { rig: BusRig; host: number; sim: number };

async function reportFailure(testInfo: TestInfo, start: LogStart[]) {
  const lines: string[] = [];
  for (const [i, app] of pagesOpen().entries()) {
    const requests = await lastRequests(app);
    if (app.trail.length === 0 && requests.length === 0) continue;
    lines.push(`page ${i + 1} (${app.page.isClosed() ? "closed" : app.page.url()}):`, ...app.trail.map((e) => `  ${e}`));
    if (requests.length > 0) lines.push("  its last requests through the shell:", ...requests.map((r) => `    ${r}`));
  }
  for (const [i, rig] of rigsRunning().entries()) {
    const from = start.find((s) => s.rig === rig) ?? { host: 0, sim: 0 };
    const { host, sim } = rig.logs();
    const tail = (name: string, all: readonly string[], since: number) => {
      const during = all.slice(since);
      lines.push(`${name} (${during.length} lines during the test${during.length > 60 ? ", the last 60" : ""}):`);
      lines.push(...during.slice(-60).map((l) => `  ${l}`));
    };
    tail("vadu-api-host", host, from.host);
    tail("vadu-sim", sim, from.sim);
    for (const [name, log] of [
      [`vadu-api-host-${i + 1}.log`, host],
      [`vadu-sim-${i + 1}.log`, sim],
    ] as const) {
      const file = testInfo.outputPath(name);
      await mkdir(path.dirname(file), { recursive: true });
      await writeFile(file, log.join("\n") + "\n");
      await testInfo.attach(name, { path: file, contentType: "text/plain" });
    }
  }
  if (lines.length > 0) process.stderr.write(`\n--- ${testInfo.titlePath.slice(1).join(" › ")}\n${lines.join("\n")}\n---\n`);
}

type ShellRequest = { rid: number; method: string; url: string; asked: number; head?: number; ended?: number; failed?: number };

/** The page's last requests through the fake shell: when each was asked, and its head and end after that. */
async function lastRequests(app: OpenPage): Promise<string[]> {
  if (app.page.isClosed()) return [];
  const all = (await app.page.evaluate("window.__FAKE__?.http ?? []").catch(() => [])) as ShellRequest[];
  const after = (from: number, to: number | undefined) => (to === undefined ? "-" : `+${to - from}`);
  return all.slice(-15).map((r) => {
    const asked = new Date(r.asked).toISOString().slice(11, 23);
    const ends = `head ${after(r.asked, r.head)}, end ${after(r.asked, r.ended)}${r.failed ? `, failed ${after(r.asked, r.failed)}` : ""}`;
    return `${asked} ${r.method} ${r.url} (${ends})`;
  });
}
