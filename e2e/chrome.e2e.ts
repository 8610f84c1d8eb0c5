import { readFileSync } from "node:fs";
import type { BrowserContext, Page } from "@playwright/test";
import { calls, destroyed, iconFiles, newContext, requestClose } from "./support/app";
import { windowConfigs } from "./support/configs";
import { expect, test } from "./support/fixtures";

const commands = async (page: Page) => (await calls(page)).map((c) => c.command).filter((c) => c.startsWith("plugin:window|"));
const payloads = async (page: Page, command: string) => (await calls(page, command)).map((c) => c.payload);

test.describe("window chrome", () => {
  let context: BrowserContext;
  test.beforeAll(async ({ browser }) => {
    context = await newContext(browser);
  });
  test.afterAll(() => context.close());

  test("sets the title and the icon through the shell and shows the icon", async ({ openApp }) => {
    const { page } = await openApp({ context, fake: { config: windowConfigs["modbus-helper"], files: iconFiles() } });
    const png = readFileSync("resources/default_icon.png").toString("base64");
    await expect(page.locator("header img")).toHaveAttribute("src", `data:image/png;base64,${png}`);
    // The Modbus Helper names its window.
    await expect(page).toHaveTitle("Modbus Helper");
    await expect.poll(async () => (await payloads(page, "plugin:window|set_title")).at(-1)).toEqual({ title: "Modbus Helper" });
    await expect
      .poll(() => payloads(page, "plugin:path|resolve_directory"))
      .toEqual([{ directory: "resource", path: "resources/default_icon.png" }]);
    await expect.poll(() => payloads(page, "plugin:window|set_icon")).toEqual([{ path: "/fake/resources/resources/default_icon.png" }]);
    await expect.poll(() => payloads(page, "plugin:window|set_closable")).toEqual([{ closable: true }]);
  });

  test("calls the window plugin from its buttons and the drag region", async ({ openApp }) => {
    const { page } = await openApp({ context, fake: { config: windowConfigs["modbus-helper"] } });
    await expect(page.getByTestId("window-title")).toBeVisible();
    // The view, loaded after the chrome, names the window: the calls of the buttons come after.
    await expect.poll(async () => (await payloads(page, "plugin:window|set_title")).at(-1)).toEqual({ title: "Modbus Helper" });
    const start = (await calls(page)).length;
    const since = async () => (await calls(page)).slice(start).map((c) => c.command);

    await page.getByRole("button", { name: "Minimise" }).click();
    await expect.poll(since).toEqual(["plugin:window|minimize"]);

    await page.getByRole("button", { name: "Maximise" }).click();
    // The fake shell maximises and reports a resize; the chrome asks again and shows "Restore".
    await expect(page.getByRole("button", { name: "Restore" })).toBeVisible();
    await expect.poll(since).toEqual(["plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|is_maximized"]);

    await page.getByTestId("window-title").click();
    await expect.poll(async () => (await since()).at(-1)).toBe("plugin:window|start_dragging");
    await page.getByTestId("window-title").dblclick();
    await expect.poll(async () => (await since()).at(-2)).toBe("plugin:window|toggle_maximize");
    await expect(page.getByRole("button", { name: "Maximise" })).toBeVisible();

    await page.getByRole("button", { name: "Close" }).click();
    await expect.poll(() => destroyed(page)).toBe(true);
    await expect.poll(async () => (await since()).slice(-2)).toEqual(["plugin:window|close", "plugin:window|destroy"]);
  });

  test("closes on the shell's close request and leaves out the maximise button of a fixed-size window", async ({ openApp }) => {
    const { page } = await openApp({ context, fake: { config: windowConfigs.cfg, window: { resizable: false } } });
    await expect(page.getByTestId("window-title")).toBeVisible();
    await expect(page.getByRole("button", { name: "Minimise" })).toBeVisible();
    await expect(page.getByRole("button", { name: "Maximise" })).toHaveCount(0);
    await page.getByTestId("window-title").dblclick();
    // The close request is handled after the double click: once the window is gone, a maximise
    // that the double click asked for would have been called.
    await requestClose(page);
    await expect.poll(() => destroyed(page)).toBe(true);
    expect(await commands(page)).not.toContain("plugin:window|toggle_maximize");
  });
});
