import { readFileSync } from "node:fs";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { calls, iconFiles, newContext, openApp } from "./support/app";
import { windowConfigs } from "./support/configs";

const commands = async (page: Page) => (await calls(page)).map((c) => c.command).filter((c) => c.startsWith("plugin:window|"));

describe("window chrome", () => {
  let context: BrowserContext;
  beforeAll(async () => {
    context = await newContext();
  });
  afterAll(() => context.close());

  it("sets the title and the icon through the shell and shows the icon", async () => {
    const app = await openApp({ context, fake: { config: windowConfigs["modbus-helper"], files: iconFiles() } });
    const { page } = app;
    try {
      const icon = page.locator("header img");
      await icon.waitFor();
      const png = readFileSync("resources/default_icon.png").toString("base64");
      await expect(icon.getAttribute("src")).resolves.toBe(`data:image/png;base64,${png}`);
      // The Modbus Helper names its window.
      await expect.poll(() => page.title()).toBe("Modbus Helper");
      expect((await calls(page, "plugin:window|set_title")).map((c) => c.payload).at(-1)).toEqual({ title: "Modbus Helper" });
      expect((await calls(page, "plugin:path|resolve_directory")).map((c) => c.payload)).toEqual([
        { directory: "resource", path: "resources/default_icon.png" },
      ]);
      expect((await calls(page, "plugin:window|set_icon")).map((c) => c.payload)).toEqual([
        { path: "/fake/resources/resources/default_icon.png" },
      ]);
      expect((await calls(page, "plugin:window|set_closable")).map((c) => c.payload)).toEqual([{ closable: true }]);
    } finally {
      await app.close();
    }
  });

  it("calls the window plugin from its buttons and the drag region", async () => {
    const app = await openApp({ context, fake: { config: windowConfigs["modbus-helper"] } });
    const { page } = app;
    try {
      await page.getByTestId("window-title").waitFor();
      const start = (await calls(page)).length;
      const since = async () => (await calls(page)).slice(start).map((c) => c.command);

      await page.getByRole("button", { name: "Minimise" }).click();
      await expect.poll(since).toEqual(["plugin:window|minimize"]);

      await page.getByRole("button", { name: "Maximise" }).click();
      // The fake shell maximises and reports a resize; the chrome asks again and shows "Restore".
      await page.getByRole("button", { name: "Restore" }).waitFor();
      expect(await since()).toEqual(["plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|is_maximized"]);

      await page.getByTestId("window-title").click();
      await expect.poll(async () => (await since()).at(-1)).toBe("plugin:window|start_dragging");
      await page.getByTestId("window-title").dblclick();
      await expect.poll(async () => (await since()).at(-2)).toBe("plugin:window|toggle_maximize");
      await page.getByRole("button", { name: "Maximise" }).waitFor();

      await page.getByRole("button", { name: "Close" }).click();
      await expect.poll(() => page.evaluate("window.__FAKE__.destroyed")).toBe(true);
      const closing = (await since()).slice(-2);
      expect(closing).toEqual(["plugin:window|close", "plugin:window|destroy"]);
    } finally {
      await app.close();
    }
  });

  it("closes on the shell's close request and leaves out the maximise button of a fixed-size window", async () => {
    const app = await openApp({ context, fake: { config: windowConfigs.cfg, window: { resizable: false } } });
    const { page } = app;
    try {
      await page.getByTestId("window-title").waitFor();
      await page.getByRole("button", { name: "Minimise" }).waitFor();
      await expect(page.getByRole("button", { name: "Maximise" }).count()).resolves.toBe(0);
      await page.getByTestId("window-title").dblclick();
      expect(await commands(page)).not.toContain("plugin:window|toggle_maximize");
      await page.evaluate(() => (window as unknown as { __FAKE__: { fire(e: string): void } }).__FAKE__.fire("window:close-requested"));
      await expect.poll(() => page.evaluate("window.__FAKE__.destroyed")).toBe(true);
    } finally {
      await app.close();
    }
  });
});
