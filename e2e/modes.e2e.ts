import type { BrowserContext } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { calls, iconFiles, logs, newContext, openApp } from "./support/app";
import { windowConfigs } from "./support/configs";

const unreachable =
  /^(Failed to fetch .* Error:|Failed to list the serial ports:|Failed to load resource: net::ERR_(CONNECTION_REFUSED|UNSAFE_PORT))/;

describe("window modes", () => {
  let context: BrowserContext;
  beforeAll(async () => {
    context = await newContext();
  });
  afterAll(() => context.close());

  it.each([
    ["dff", "00:01 - DFF", false],
    ["configurable-dff", "DFF", true],
  ] as const)("%s shows the form, titled %s; the connect dialog opens: %s", async (mode, title, dialog) => {
    const app = await openApp({ context, fake: { config: windowConfigs[mode], files: iconFiles() } });
    try {
      // The configurations' trees lack the form's fonts: the root is drawn as a placeholder.
      await app.page.getByTestId("dff-view").locator(".placeholder").waitFor({ state: "attached" });
      await expect.poll(() => app.page.getByTestId("window-title").innerText()).toBe(title);
      await expect(app.page.getByRole("dialog").getByRole("heading", { name: "Connect to VADU" }).count()).resolves.toBe(dialog ? 1 : 0);
    } finally {
      await app.close();
    }
  });

  it.each([
    ["cfg", "Write to unit", "Confirm"],
    ["configurable-cfg", "Write to unit", "Connect to VADU"],
    ["modbus-helper", "Modbus Helper", "Which product are you connected to?"],
    ["log", "61:05 - Log", "Log"],
  ] as const)("%s shows its tool with its window title", async (mode, title, text) => {
    const app = await openApp({ context, fake: { config: windowConfigs[mode], files: iconFiles() } });
    try {
      await expect.poll(() => app.page.getByTestId("window-title").innerText()).toBe(title);
      await app.page.getByText(text, { exact: true }).first().waitFor();
      expect(app.consoleErrors.filter((e) => !unreachable.test(e))).toEqual([]);
    } finally {
      await app.close();
    }
  });

  it("dev shows the developer router; the start-up configuration is asked once and logged without the token", async () => {
    const app = await openApp({ context, fake: { config: windowConfigs.dev, files: iconFiles() } });
    try {
      const { page } = app;
      await page.getByRole("heading", { name: "⚠ Warning!" }).waitFor();
      expect(await calls(page, "vadurpc:get_startup_config")).toHaveLength(1);
      const started = (await logs(page)).filter((r) => r.message.includes("Starting App, config:"));
      expect(started).toHaveLength(1);
      expect(started[0]!.level).toBe(1);
      expect(started[0]!.message).toMatch(
        /^\[http:\/\/127\.0\.0\.1:\d+\/assets\/index-[\w-]+\.js:\d+:\d+\] Starting App, config: \{"mode":"dev","serverAddress":"127\.0\.0\.1:9","allowUnreleased":false\}$/,
      );
      expect(JSON.stringify(await logs(page))).not.toContain("dG9rZW4tZm9yLXRlc3Rz");
    } finally {
      await app.close();
    }
  });

  it("stays empty when the start-up configuration cannot be had", async () => {
    const app = await openApp({ context, fake: { config: null } });
    try {
      await expect.poll(async () => (await logs(app.page)).map((r) => r.level)).toContain(5);
      await expect(app.page.locator("#root").innerHTML()).resolves.toBe("");
    } finally {
      await app.close();
    }
  });

  it("fails on a mode it does not know", async () => {
    const app = await openApp({ context, fake: { config: { ...windowConfigs.dev, mode: "teleport" } } });
    try {
      await expect.poll(() => app.consoleErrors.join("\n")).toContain("Unhandled case: teleport");
    } finally {
      await app.close();
    }
  });
});
