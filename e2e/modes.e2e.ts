import type { BrowserContext } from "@playwright/test";
import { calls, iconFiles, logs, newContext } from "./support/app";
import { windowConfigs } from "./support/configs";
import { expect, test } from "./support/fixtures";

const unreachable =
  /^(Failed to fetch .* Error:|Failed to list the serial ports:|Failed to load resource: net::ERR_(CONNECTION_REFUSED|UNSAFE_PORT))/;

test.describe("window modes", () => {
  let context: BrowserContext;
  test.beforeAll(async ({ browser }) => {
    context = await newContext(browser);
  });
  test.afterAll(() => context.close());

  for (const [mode, title, dialog] of [
    ["dff", "00:01 - DFF", false],
    ["configurable-dff", "DFF", true],
  ] as const) {
    test(`${mode} shows the form, titled ${title}; the connect dialog opens: ${dialog}`, async ({ openApp }) => {
      const { page } = await openApp({ context, fake: { config: windowConfigs[mode], files: iconFiles() } });
      // The configurations' trees lack the form's fonts: the root is drawn as a placeholder.
      await expect(page.getByTestId("dff-view").locator(".placeholder")).toBeAttached();
      await expect(page.getByTestId("window-title")).toHaveText(title, { useInnerText: true });
      await expect(page.getByRole("dialog").getByRole("heading", { name: "Connect to VADU" })).toHaveCount(dialog ? 1 : 0);
    });
  }

  for (const [mode, title, text] of [
    ["cfg", "Write to unit", "Confirm"],
    ["configurable-cfg", "Write to unit", "Connect to VADU"],
    ["modbus-helper", "Modbus Helper", "Which product are you connected to?"],
    ["log", "61:05 - Log", "Log"],
  ] as const) {
    test(`${mode} shows its tool with its window title`, async ({ openApp }) => {
      const app = await openApp({ context, fake: { config: windowConfigs[mode], files: iconFiles() } });
      await expect(app.page.getByTestId("window-title")).toHaveText(title, { useInnerText: true });
      await expect(app.page.getByText(text, { exact: true }).first()).toBeVisible();
      expect(app.consoleErrors.filter((e) => !unreachable.test(e))).toEqual([]);
    });
  }

  test("dev shows the developer router; the start-up configuration is asked once and logged without the token", async ({ openApp }) => {
    const { page } = await openApp({ context, fake: { config: windowConfigs.dev, files: iconFiles() } });
    await expect(page.getByRole("heading", { name: "⚠ Warning!" })).toBeVisible();
    await expect.poll(() => calls(page, "vadurpc:get_startup_config")).toHaveLength(1);
    const started = async () => (await logs(page)).filter((r) => r.message.includes("Starting App, config:"));
    await expect.poll(started).toHaveLength(1);
    const [record] = await started();
    expect(record!.level).toBe(1);
    expect(record!.message).toMatch(
      /^\[http:\/\/127\.0\.0\.1:\d+\/assets\/index-[\w-]+\.js:\d+:\d+\] Starting App, config: \{"mode":"dev","serverAddress":"127\.0\.0\.1:9","allowUnreleased":false\}$/,
    );
    expect(JSON.stringify(await logs(page))).not.toContain("dG9rZW4tZm9yLXRlc3Rz");
  });

  test("stays empty when the start-up configuration cannot be had", async ({ openApp }) => {
    const { page } = await openApp({ context, fake: { config: null } });
    await expect.poll(async () => (await logs(page)).map((r) => r.level)).toContain(5);
    await expect.poll(() => page.locator("#root").innerHTML()).toBe("");
  });

  test("fails on a mode it does not know", async ({ openApp }) => {
    const app = await openApp({ context, fake: { config: { ...windowConfigs.dev, mode: "teleport" } } });
    await expect.poll(() => app.consoleErrors.join("\n")).toContain("Unhandled case: teleport");
  });
});
