import type { BrowserContext } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { calls, iconFiles, logs, newContext, openApp } from "./support/app";
import { windowConfigs } from "./support/configs";

const viewOf = async (page: import("playwright-core").Page) => {
  const placeholder = page.getByTestId("placeholder");
  await placeholder.waitFor();
  const props = page.getByTestId("view-props");
  return {
    view: await placeholder.getAttribute("data-view"),
    props: (await props.count()) ? JSON.parse(await props.innerText()) : undefined,
  };
};

const unreachable = /^(Failed to fetch .* Error:|Failed to list the serial ports:|Failed to load resource: net::ERR_(CONNECTION_REFUSED|UNSAFE_PORT))/;

describe("window modes", () => {
  let context: BrowserContext;
  beforeAll(async () => {
    context = await newContext();
  });
  afterAll(() => context.close());

  it.each([
    [
      "dff",
      "DFF form",
      {
        dffJson: { Type: "TVADUForm", Name: "Form1", Children: [] },
        connection: { type: "net", socketAddr: "127.0.0.1", vaduUnit: { group: 0, station: 1 } },
      },
    ],
    ["configurable-dff", "DFF form", { dffJson: { Type: "TVADUForm", Children: [] } }],
    [
      "cfg",
      "cfg writer",
      {
        cfgText: "P0010 0001\n",
        connection: { type: "serial", serialPort: "/dev/pts/7", vaduUnit: { group: 0, station: 1 } },
      },
    ],
    ["configurable-cfg", "cfg writer", { cfgText: "P0010 0001\n" }],
    ["velmora-configurator", "Velmora Configurator", { vaduCon: { type: "net", socketAddr: "127.0.0.1:11024" }, extract: true }],
    ["modbus-helper", "Modbus Helper", undefined],
    [
      "log",
      "Log Viewer",
      { connection: { type: "serial", serialPort: "/dev/ttyUSB0", baudrate: 9600, vaduUnit: { group: 61, station: 5 } } },
    ],
  ] as const)("%s shows its view with what the frame hands it", async (mode, view, props) => {
    const app = await openApp({ context, fake: { config: windowConfigs[mode], files: iconFiles() } });
    try {
      await expect(viewOf(app.page)).resolves.toEqual({ view, props });
      await expect(app.page.getByTestId("window-title").innerText()).resolves.toBe("VADU Studio");
      // The configurations name no server (port 9): only the client's reports of that are expected.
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
