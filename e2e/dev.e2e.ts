import type { BrowserContext } from "@playwright/test";
import { calls, logs, newContext } from "./support/app";
import { windowConfigs } from "./support/configs";
import { expect, test } from "./support/fixtures";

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

test.describe("developer window", () => {
  let context: BrowserContext;
  test.beforeAll(async ({ browser }) => {
    context = await newContext(browser);
  });
  test.afterAll(() => context.close());

  test("lists the pages in order, marks the current one and follows the fragment", async ({ openApp }) => {
    const { page } = await openApp({ context, fake: { config: windowConfigs.dev }, hash: "/manager" });
    // The Manager asks for a connection at once; Escape closes the connect dialog (which hides
    // the rest of the page while it is open).
    const closeConnectDialog = async () => {
      await expect(page.getByRole("dialog").getByRole("heading", { name: "Connect to VADU" })).toBeVisible();
      await page.keyboard.press("Escape");
      await expect(page.getByRole("dialog")).toHaveCount(0);
    };
    await closeConnectDialog();
    await expect(page.getByTestId("manager")).toBeVisible();
    const nav = page.getByRole("navigation");
    const links = nav.getByRole("link");
    await expect(links).toHaveText(pages.map(([, title]) => title));
    const marked = nav.locator("a.border-primary");
    await expect(marked).toHaveText(["Manager"]);

    for (const [path, title] of pages) {
      await links.getByText(title, { exact: true }).click();
      if (["manager", "agent-view", "log-viewer", "cfg-uploader", "velmora-configurator"].includes(path)) await closeConnectDialog();
      await expect.poll(() => page.evaluate(() => location.hash)).toBe(`#/${path}`);
      await expect(marked).toHaveText([title]);
      const control = shownControls[path];
      if (control) await expect(page.getByRole("button", { name: control })).toBeVisible();
    }
    await page.evaluate(() => (location.hash = ""));
    await expect(page.getByRole("heading", { name: "⚠ Warning!" })).toBeVisible();
    await expect(page.getByText("This is a collection tools for internal development and support.")).toHaveCount(1);
    await page.evaluate(() => (location.hash = "#/components-page"));
    await expect(page.getByRole("heading", { name: "Typography heading" })).toBeVisible();
  });

  test("opens the log folder through the shell", async ({ openApp }) => {
    const { page } = await openApp({ context, fake: { config: windowConfigs.dev } });
    await page.getByRole("button", { name: "Open logs" }).click();
    await expect.poll(async () => (await calls(page, "vadurpc:open_log_dir")).map((c) => c.payload)).toEqual([{}]);
  });

  test("forwards the console to the log plugin with levels and the caller's location", async ({ openApp }) => {
    const { page } = await openApp({ context, fake: { config: windowConfigs.dev } });
    await expect(page.getByRole("heading", { name: "⚠ Warning!" })).toBeVisible();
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
    const records = async () => (await logs(page)).slice(before);
    await expect.poll(async () => (await records()).map((r) => r.level)).toEqual([1, 2, 3, 4, 5, 1, 5]);
    // An inline script's calls come from "<anonymous>:line:column", in probe()'s lines.
    const location = /^\[<anonymous>:[2-9]:\d+\] /;
    const forwarded = await records();
    for (const r of forwarded.slice(0, 6)) expect(r.message).toMatch(location);
    expect(forwarded.map((r) => r.message.replace(location, ""))).toEqual([
      'plain {"a":1} 1,2',
      "debug",
      "info",
      "warn",
      "error 1970-01-01T00:00:00.000Z",
      "loop [object Object]",
      "Assertion failed: math",
    ]);
  });
});
