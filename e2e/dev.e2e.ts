import type { BrowserContext } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { calls, logs, newContext, openApp } from "./support/app";
import { windowConfigs } from "./support/configs";

const pages: [string, string][] = [
  ["", "Start Page"],
  ["components-page", "Components Page"],
  ["config-reader", "Config Reader"],
  ["log-viewer", "Log Viewer"],
  ["api-viewer", "API Viewer"],
  ["web-dff", "WebDFF"],
  ["modbus-helper", "Modbus Helper"],
  ["velmora-configurator", "Velmora Configurator"],
  ["cfg-uploader", "CFG Uploader"],
  ["data-point-list", "Datapoint List"],
  ["manager", "Manager"],
  ["agent-view", "Agent View"],
];

/** A control of the pages whose own view shows without a connection. */
const shownControls: Record<string, string> = {
  "config-reader": "Parse config",
  "data-point-list": "Select module definition",
};

describe("developer window", () => {
  let context: BrowserContext;
  beforeAll(async () => {
    context = await newContext();
  });
  afterAll(() => context.close());

  it("lists the pages in order, marks the current one and follows the fragment", async () => {
    const app = await openApp({ context, fake: { config: windowConfigs.dev }, hash: "/manager" });
    const { page } = app;
    try {
      // The Manager asks for a connection at once; Escape closes the connect dialog (which hides
      // the rest of the page while it is open).
      const closeConnectDialog = async () => {
        await page.getByRole("dialog").getByRole("heading", { name: "Connect to VADU" }).waitFor();
        await page.keyboard.press("Escape");
        await page.getByRole("dialog").waitFor({ state: "detached" });
      };
      await closeConnectDialog();
      await page.getByTestId("manager").waitFor();
      const nav = page.getByRole("navigation");
      const links = nav.getByRole("link");
      await expect.poll(() => links.allInnerTexts()).toEqual(pages.map(([, title]) => title));
      const marked = () => nav.locator("a.border-primary").allInnerTexts();
      await expect.poll(marked).toEqual(["Manager"]);

      for (const [path, title] of pages) {
        await links.getByText(title, { exact: true }).click();
        if (["manager", "agent-view", "log-viewer", "cfg-uploader", "velmora-configurator"].includes(path)) await closeConnectDialog();
        await expect.poll(() => page.evaluate(() => location.hash)).toBe(`#/${path}`);
        await expect.poll(marked).toEqual([title]);
        const control = shownControls[path];
        if (control) await page.getByRole("button", { name: control }).waitFor();
      }
      await page.evaluate(() => (location.hash = ""));
      await page.getByRole("heading", { name: "⚠ Warning!" }).waitFor();
      await expect(page.getByText("This is a collection tools for internal development and support.").count()).resolves.toBe(1);
      await page.evaluate(() => (location.hash = "#/components-page"));
      await page.getByRole("heading", { name: "Typography heading" }).waitFor();
    } finally {
      await app.close();
    }
  });

  it("opens the log folder through the shell", async () => {
    const app = await openApp({ context, fake: { config: windowConfigs.dev } });
    try {
      await app.page.getByRole("button", { name: "Open logs" }).click();
      await expect.poll(async () => (await calls(app.page, "vadurpc:open_log_dir")).map((c) => c.payload)).toEqual([{}]);
    } finally {
      await app.close();
    }
  });

  it("forwards the console to the log plugin with levels and the caller's location", async () => {
    const app = await openApp({ context, fake: { config: windowConfigs.dev } });
    const { page } = app;
    try {
      await page.getByRole("heading", { name: "⚠ Warning!" }).waitFor();
      const before = (await logs(page)).length;
      // A page script of its own, so that the caller is a real location of the page.
      await page.addScriptTag({
        content: `function probe() {
          console.log("plain", { a: 1 }, [1, 2]);
          console.debug("debug");
          console.info("info");
          console.warn("warn");
          console.error("error", new Date(0).toISOString());
          const loop = {}; loop.self = loop;
          console.log("loop", loop);
          console.assert(1 + 1 === 3, "math");
        }
        probe();`,
      });
      const records = (await logs(page)).slice(before);
      // An inline script's calls come from "<anonymous>:line:column", in probe()'s lines.
      const location = /^\[<anonymous>:[2-9]:\d+\] /;
      expect(records.map((r) => r.level)).toEqual([1, 2, 3, 4, 5, 1, 5]);
      for (const r of records.slice(0, 6)) expect(r.message).toMatch(location);
      expect(records.map((r) => r.message.replace(location, ""))).toEqual([
        'plain {"a":1} 1,2',
        "debug",
        "info",
        "warn",
        "error 1970-01-01T00:00:00.000Z",
        "loop [object Object]",
        "Assertion failed: math",
      ]);
    } finally {
      await app.close();
    }
  });
});
