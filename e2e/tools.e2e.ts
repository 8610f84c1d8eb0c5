import { createServer, type AddressInfo } from "node:net";
import type { Page } from "@playwright/test";
import { calls, iconFiles, requestsSent } from "./support/app";
import { busRequests, rigConfig, type BusRig } from "./support/bus-rig";
import { expect, test, type OpenApp } from "./support/fixtures";

// The device tools against the real local server and the simulated bus: the cfg writer, the
// Modbus Helper (offline) and the Log Viewer.

// An IOD module with a three-entry log: ring at 200 (80 words), entries at 200, 208 and 216.
const logWords = (entries: number[]) => {
  const words: Record<string, number> = {};
  entries.forEach((at, i) => {
    Object.assign(words, {
      [at]: 0x0003,
      [at + 1]: 0x2c61,
      [at + 2]: 0x6c80 + i,
      [at + 3]: i + 1,
      [at + 5]: 0x8000 + (i % 2),
      [at + 6]: 0x8000 + (i % 2),
      [at + 7]: 0x8000 + (i % 2),
    });
  });
  return words;
};
const logHeader = (latest: number, next: number) => ({
  4096: 1,
  4097: 200,
  4098: 80,
  4099: 1,
  4100: next,
  4101: 200,
  4102: latest,
  4106: 1,
});

test.use({
  bus: {
    modules: [
      { addr: "00:01", model: "DMA", version: "3.86" },
      { addr: "00:02", model: "DMA", version: "3.86" },
      { addr: "00:03", type_text: "IOD V1.02", eeprom: { ...logHeader(216, 224), ...logWords([200, 208, 216]) } },
      { addr: "00:04", model: "DMA", version: "3.86" },
      // Logging switched off: one entry, command word 0.
      { addr: "00:05", type_text: "IOD V1.02", eeprom: { ...logHeader(200, 208), 4106: 0, ...logWords([200]) } },
      // The three entries of 00:03 on a module that no test changes, read over either road.
      { addr: "00:06", type_text: "IOD V1.02", eeprom: { ...logHeader(216, 224), ...logWords([200, 208, 216]) } },
    ],
    central: { addr: "00:60", type_text: "CTR V2.12.0" },
  },
});

test.afterEach(async ({ rig }) => {
  await rig.sim({ cmd: "clear_faults" });
});

/** A loopback address where nothing listens: a port just bound and let go again. */
async function closedPort(): Promise<string> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  await new Promise((resolve) => server.close(resolve));
  return `127.0.0.1:${port}`;
}

/** Answers the connect dialog with the simulated gateway. */
async function connectToGateway(page: Page, rig: BusRig) {
  const dialog = page.getByRole("dialog");
  await dialog.getByLabel("IP-address").fill(rig.gateway);
  await dialog.getByRole("button", { name: "Connect", exact: true }).click();
  await expect(dialog).toHaveCount(0);
}

/** Types a bus address into the address input of that id, group first. */
async function enterAddress(page: Page, id: string, group: string, station: string) {
  for (const [field, value] of [
    [`#${id}`, group],
    [`#${id}-station`, station],
  ] as const) {
    await page.locator(field).fill(value);
    await page.locator(field).press("Enter");
  }
}

const closable = async (page: Page) => (await calls(page, "plugin:window|set_closable")).map((c) => c.payload.closable);
const destroyCalls = async (page: Page) => (await calls(page, "plugin:window|destroy")).length;

test.describe("the cfg writer", () => {
  test("writes to 00:01, then fails at the central unit and leaves 00:02 untouched; Retry starts from 00:01", async ({ openApp, rig }) => {
    const { page } = await openApp({ fake: { config: rigConfig(rig, { mode: "dev" }), files: iconFiles() }, hash: "/cfg-uploader" });
    await connectToGateway(page, rig);

    for (const station of ["1", undefined, "2"]) {
      if (station === undefined) {
        await page.getByRole("button", { name: "Add Central unit" }).click();
        continue;
      }
      await enterAddress(page, "cfg-address", "0", station);
      await page.getByRole("button", { name: "Add module" }).click();
    }
    await expect(page.getByTestId("cfg-units")).toHaveText(/00:01[\s\S]*Central unit[\s\S]*00:02/, { useInnerText: true });
    await expect(page.getByRole("button", { name: "Add Central unit" })).toBeDisabled();

    await rig.sim({ cmd: "clear_log" });
    // The central unit's writes answer "not written here".
    await rig.sim({ cmd: "set_fault", side: "gateway", kind: "fields", command: ["22", "24"], fields: ["T"] });
    await page
      .getByTestId("cfg-file-file")
      .setInputFiles({ name: "a.cfg", mimeType: "text/plain", buffer: Buffer.from("P0010\n0001 0002\n") });
    await expect(page.getByText("Write to 3 units?")).toBeVisible();
    await page.getByRole("button", { name: "Continue" }).click();
    await expect(page.getByRole("heading", { name: "Error" })).toBeVisible();
    await expect(page.getByTestId("cfg-unit-rows").locator("tr")).toHaveText(["00:01 Done", /^Central\s+unit\s+\S/, "00:02 …"], {
      useInnerText: true,
    });
    const log = await rig.wireLog();
    expect(busRequests(log, "00:01").filter((e) => e.req === "write").length).toBeGreaterThan(0);
    expect(busRequests(log, "00:02").filter((e) => e.req === "write")).toEqual([]);
    expect(await closable(page)).toContain(false);
    await expect.poll(async () => (await closable(page)).at(-1)).toBe(true);

    await rig.sim({ cmd: "clear_faults" });
    await rig.sim({ cmd: "clear_log" });
    await page.getByRole("button", { name: "Retry" }).click();
    await expect(page.getByText("Writing has completed successfully.")).toBeVisible();
    const again = await rig.wireLog();
    const firstWrite = (addr: string) => busRequests(again, addr).find((e) => e.req === "write")?.t ?? Infinity;
    expect(firstWrite("00:01")).toBeLessThan(firstWrite("00:02"));
  });
});

test.describe("the cfg writer, more", () => {
  const cfgWindow = (openApp: OpenApp, rig: BusRig, vaduUnit: unknown, cfgText: string) =>
    openApp({
      fake: {
        config: rigConfig(rig, { mode: "cfg", cfgText, connection: { type: "net", socketAddr: rig.gateway, vaduUnit } }),
        files: iconFiles(),
      },
    });

  test("writes a module listed twice twice; its rows and the overall bar follow the progress", async ({ openApp, rig }) => {
    const { page } = await openApp({ fake: { config: rigConfig(rig, { mode: "dev" }), files: iconFiles() }, hash: "/cfg-uploader" });
    await connectToGateway(page, rig);
    await enterAddress(page, "cfg-address", "0", "4");
    await page.getByRole("button", { name: "Add module" }).click();
    await page.getByRole("button", { name: "Add module" }).click();
    await expect(page.getByTestId("cfg-units")).toHaveText(/^00:04[\s\S]*00:04\s+Remove$/, { useInnerText: true });

    const posts = () =>
      rig.accessLog().filter((l) => l.includes(`"POST /net/${encodeURIComponent(rig.gateway)}/units/00%3A04/cfg HTTP/1.1"`)).length;
    const before = posts();
    await page
      .getByTestId("cfg-file-file")
      .setInputFiles({ name: "b.cfg", mimeType: "text/plain", buffer: Buffer.from("P0020\n0001 0002 0003\n") });
    await expect(page.getByText("Write to 2 units?")).toBeVisible();
    // Slow writes: the rows and the overall bar can be watched while the first entry runs.
    await rig.sim({ cmd: "set_fault", kind: "delay", addr: "00:04", match: "write", ms: 400 });
    await page.getByRole("button", { name: "Continue" }).click();
    await expect(page.getByText("Writing to 00:04...")).toBeVisible();
    const rows = page.getByTestId("cfg-unit-rows").locator("tr");
    await expect
      .poll(async () => [await rows.nth(0).getByRole("progressbar").count(), await rows.nth(1).innerText()])
      .toEqual([1, expect.stringMatching(/00:04\s+…/)]);
    const overall = () => page.locator("main").getByRole("progressbar").first().getAttribute("aria-valuenow");
    await expect.poll(async () => Number(await overall())).toBeGreaterThanOrEqual(0.5);
    await expect(page.getByText("Writing has completed successfully.")).toBeVisible();
    await expect.poll(() => posts() - before).toBe(2);
    // Closing the process drops the file; the list stays.
    await page.locator("main").getByRole("button", { name: "Close" }).click();
    await expect(page.getByText("Writing has completed successfully.")).toHaveCount(0);
    await expect(page.getByTestId("cfg-units").getByRole("button", { name: "Remove" })).toHaveCount(2);
  });

  test("writes to the window's module with an estimate, cannot be closed while writing, and closes itself after Close", async ({
    openApp,
    rig,
  }) => {
    const cfgText = "P0010\n0001 0002 0003\n";
    const { page } = await cfgWindow(openApp, rig, { module: { group: 0, station: 2 } }, cfgText);
    await expect(page.getByText("Write to module 00:02?")).toBeVisible();
    await expect(page.getByTestId("cfg-estimate")).toHaveText("Estimated time: 1 seconds", { useInnerText: true });
    // Slow writes keep the card on "Writing" long enough to look at the window.
    await rig.sim({ cmd: "set_fault", kind: "delay", addr: "00:02", match: "write", ms: 600 });
    await page.getByRole("button", { name: "Continue" }).click();
    await expect(page.getByText("Writing to 00:02...")).toBeVisible();
    await expect.poll(async () => (await closable(page)).at(-1)).toBe(false);
    await expect(page.locator("header").getByRole("button", { name: "Close" })).toHaveCount(0);
    // One unit: no per-unit rows.
    await expect(page.getByTestId("cfg-unit-rows")).toHaveCount(0);

    await expect(page.getByText("Writing has completed successfully.")).toBeVisible();
    await expect.poll(async () => (await closable(page)).at(-1)).toBe(true);
    // The end made the window closable again, and did not close it.
    expect(await destroyCalls(page)).toBe(0);
    await page.locator("main").getByRole("button", { name: "Close" }).click();
    await expect.poll(() => destroyCalls(page)).toBe(1);
  });

  test("shows the error card for a text the server cannot read, and writes nothing", async ({ openApp, rig }) => {
    const { page } = await cfgWindow(openApp, rig, { module: { group: 0, station: 2 } }, "zzz\n");
    await expect(page.getByText("Write to module 00:02?")).toBeVisible();
    await rig.sim({ cmd: "clear_log" });
    await page.getByRole("button", { name: "Continue" }).click();
    await expect(page.getByRole("heading", { name: "Error" })).toBeVisible();
    await expect(page.getByTestId("cfg-error")).toHaveText('"Internal VADU server error"', { useInnerText: true });
    await expect(page.getByText("Writing has completed successfully.")).toHaveCount(0);
    expect(busRequests(await rig.wireLog(), "00:02").filter((e) => e.req === "write")).toEqual([]);
  });

  test("shows no estimate for the central unit, and closes the window on Cancel", async ({ openApp, rig }) => {
    const centralPosts = () => rig.accessLog().filter((l) => l.includes("/central/cfg")).length;
    const before = centralPosts();
    const { page } = await cfgWindow(openApp, rig, "central", "P0010\n0001\n");
    await expect(page.getByText("Write to the central unit?")).toBeVisible();
    await expect(page.getByText("Some unit settings may be reset.")).toBeVisible();
    await expect(page.getByTestId("cfg-estimate")).toHaveCount(0);
    await page.getByRole("button", { name: "Cancel" }).click();
    await expect.poll(() => destroyCalls(page)).toBeGreaterThan(0);
    // The page sends an upload as it starts it: none before the window went.
    expect(await requestsSent(page, "POST", "/central/cfg")).toBe(0);
    expect(centralPosts()).toBe(before);
  });
});

test.describe("the Modbus Helper", () => {
  const helper = (openApp: OpenApp, rig: BusRig, hash: string) =>
    openApp({ fake: { config: rigConfig(rig, { mode: "modbus-helper" }), files: iconFiles() }, hash });

  test("lands on the result page from its query and follows the display settings", async ({ openApp, rig }) => {
    const { page } = await helper(openApp, rig, "/?page=result&centralUnit=CTR&device=DMA-1_004");
    const fire = page.locator('tr[data-name="statusFlagFire"]');
    await expect(fire).toBeVisible();
    await enterAddress(page, "modbus-address", "0", "1");
    const cells = async () => [
      await fire.locator('[data-cell="unit-id"]').innerText(),
      await fire.locator('[data-cell="address"]').innerText(),
      await fire.locator('[data-cell="bit"]').innerText(),
    ];
    await expect.poll(cells).toEqual(["60", "258", "1"]);
    await page.getByRole("switch", { name: "Display address in hex" }).click({ force: true });
    await expect.poll(cells).toEqual(["60", "$102", "1"]);
    await fire.locator('[data-cell="address"]').getByText("$").hover();
    await expect(page.getByRole("tooltip").getByText("Hexadecimal value")).toBeVisible();
    await page.getByRole("switch", { name: "Display address in hex" }).click({ force: true });
    await page.getByText("Read status from", { exact: false }).click();
    await expect.poll(cells).toEqual(["1", "33", "1"]);
    await expect(page.locator('tr[data-name="commandCloseDamper"]')).toHaveCount(0);

    // The bit as a mask, and the 0-base switch itself.
    await page.getByRole("radio", { name: "Bit mask" }).click();
    await expect.poll(cells).toEqual(["1", "33", "$0002"]);
    await expect(page.getByTestId("modbus-table").locator("thead th").nth(3)).toHaveText("Bit mask", { useInnerText: true });
    await page.getByRole("switch", { name: "Use 0-base register addresses" }).click({ force: true });
    await expect.poll(cells).toEqual(["1", "32", "$0002"]);
  });

  test("switches to coils and base 0 through the settings and their help dialogs; Back keeps both choices", async ({ openApp, rig }) => {
    const { page } = await helper(openApp, rig, "/?page=result&centralUnit=CTR&device=DMA-1_004");
    const fire = page.locator('tr[data-name="statusFlagFire"]');
    await expect(fire).toBeVisible();
    const address = fire.locator('[data-cell="address"]');
    // The address help stands open until the address is complete.
    await expect(page.getByTestId("modbus-address-help")).toBeVisible();
    await expect(address).toHaveText("?", { useInnerText: true });
    await enterAddress(page, "modbus-address", "0", "1");
    await expect(page.getByTestId("modbus-address-help")).toHaveCount(0);
    await expect(address).toHaveText("258", { useInnerText: true });

    // The status dialog: reading from the module itself.
    await page.getByRole("button", { name: "Reading of module status" }).click();
    const dialog = page.getByRole("dialog");
    await expect(
      dialog.getByText("status flags for all damper modules are read from modbus slave address 60", { exact: false }),
    ).toBeVisible();
    await dialog.getByRole("button", { name: "Module", exact: true }).click();
    await expect(dialog).toHaveCount(0);
    await expect(address).toHaveText("33", { useInnerText: true });
    await expect(fire.locator('[data-cell="unit-id"]')).toHaveText("1", { useInnerText: true });

    await page.getByRole("radio", { name: "Coils" }).click();
    await expect(address).toHaveText("514", { useInnerText: true });
    await expect(page.locator('[data-cell="bit"]')).toHaveCount(0);
    await expect(page.getByTestId("modbus-table").locator("thead th")).toHaveText(["Value", "Unit ID", "Coils", ""], {
      useInnerText: true,
    });

    // The base dialog closes on Escape, outside and with its cross, and sets the base with its buttons.
    await page.getByRole("button", { name: "Modbus base" }).click();
    await expect(dialog.getByText("In a 1-based system, it is not possible to read from address 0.", { exact: false })).toBeVisible();
    await page.keyboard.press("Escape");
    await expect(dialog).toHaveCount(0);
    await page.getByRole("button", { name: "Modbus base" }).click();
    await expect(dialog).toBeVisible();
    await page.mouse.click(5, 400);
    await expect(dialog).toHaveCount(0);
    await page.getByRole("button", { name: "Modbus base" }).click();
    await dialog.getByRole("button", { name: "Close" }).click();
    await expect(dialog).toHaveCount(0);
    await expect(address).toHaveText("514", { useInnerText: true });
    await page.getByRole("button", { name: "Modbus base" }).click();
    await dialog.getByRole("button", { name: "0-base" }).click();
    await expect(dialog).toHaveCount(0);
    await expect(address).toHaveText("513", { useInnerText: true });
    await expect(page.getByRole("switch", { name: "Use 0-base coils addresses" })).toBeChecked();

    // Column heads explain themselves. A build without the maker's names and addresses names the
    // addressing tool neutrally, links nowhere and has no documentation links.
    await page.getByTestId("modbus-table").locator("thead").getByText("Unit ID").hover();
    await expect(page.getByRole("tooltip").getByText("Modbus TCP unit ID")).toBeVisible();
    await page.locator('tr[data-name="currentTemperature"] td').first().getByText("Current temperature", { exact: false }).hover();
    await expect(page.getByRole("tooltip").getByText("Unit: 0.1ºC, 72ºC = 720 (hex 02D0)")).toBeVisible();
    await expect(page.getByTestId("modbus-referral")).toHaveText(
      /^Watchdog time, opening and closing times\s+are set using an addressing tool$/,
      { useInnerText: true },
    );
    await expect(page.getByTestId("modbus-referral").getByRole("link")).toHaveCount(0);
    await expect(page.getByRole("navigation", { name: "Documentation" })).toHaveCount(0);

    await page.getByRole("button", { name: "Back" }).click();
    await expect(page.getByTestId("modbus-helper")).toHaveAttribute("data-page", "device");
    await expect.poll(() => new URL(page.url()).hash).toBe("#/?page=device&centralUnit=CTR&device=DMA-1_004");
    await expect(page.getByTestId("tile-DMA-1_004").getByRole("radio")).toBeChecked();
    // The display settings start anew; the base lives across pages.
    await page.getByRole("button", { name: "Continue" }).click();
    await expect(page.getByRole("switch", { name: "Use 0-base register addresses" })).toBeChecked();
  });

  test("lists the central unit's hidden commands behind the gateway, with the gateway's tips and no coil lines", async ({
    openApp,
    rig,
  }) => {
    const { page } = await helper(openApp, rig, "/?page=result&centralUnit=GTW&device=DMA-1_004");
    await expect(page.locator('tr[data-name="commandCloseDamper"]')).toBeVisible();
    await expect(page.getByText("Read the status register from each damper module")).toBeVisible();
    await expect(page.getByText("Read register", { exact: true })).toHaveCount(1);
    await expect(page.getByText("Read coil", { exact: true })).toHaveCount(0);
    await expect(page.getByRole("button", { name: "Reading of module status" })).toHaveCount(0);

    // Rows hide one by one and come back together; the heading hides and shows the whole section.
    const section = page.locator('tbody[data-category="commandBits"]');
    const names = () => section.locator("tr[data-name]").evaluateAll((rows) => rows.map((r) => r.getAttribute("data-name")));
    const all = await names();
    expect(all).toContain("commandCloseDamper");
    const [first, second] = all;
    for (const name of [first, second])
      await section.locator(`tr[data-name="${name}"]`).getByRole("button", { name: "Hide value" }).click();
    await expect.poll(names).toEqual(all.slice(2));
    await section.getByRole("button", { name: "2 hidden values" }).click();
    await expect.poll(names).toEqual(all);
    await section.getByRole("button", { name: "Hide group" }).click();
    await expect.poll(names).toEqual([]);
    await expect(section.getByRole("button", { name: /hidden value/ })).toHaveCount(0);
    await section.getByRole("button", { name: "Show group" }).click();
    await expect.poll(names).toEqual(all);
  });

  test("goes through its pages by choice: a tile submits itself, the way back keeps the choices, Restart keeps nothing", async ({
    openApp,
    rig,
  }) => {
    const { page } = await helper(openApp, rig, "/");
    const hash = () => new URL(page.url()).hash;
    await expect(page.getByText("Which product are you connected to?")).toBeVisible();
    await page.getByTestId("tile-GTW").locator("label").click();
    await expect.poll(hash).toBe("#/?page=device&centralUnit=GTW");
    await expect(page.getByText("From which module do you want to read or write?")).toBeVisible();
    await expect(page.getByText("System and fire cells")).toHaveCount(0);

    await page.getByRole("button", { name: "Back" }).click();
    await expect.poll(hash).toBe("#/?page=centralUnit&centralUnit=GTW");
    await expect(page.getByTestId("tile-GTW").getByRole("radio")).toBeChecked();
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByTestId("tile-IOC").locator("label").click();
    await expect.poll(hash).toBe("#/?page=result&centralUnit=GTW&device=IOC");
    await expect(page.locator('tbody[data-category="digitalIO"]')).toBeVisible();

    // Back to the central-unit page and forward again: the device is still the chosen one.
    await page.getByRole("button", { name: "Back" }).click();
    await expect.poll(hash).toBe("#/?page=device&centralUnit=GTW&device=IOC");
    await page.getByRole("button", { name: "Back" }).click();
    await expect.poll(hash).toBe("#/?page=centralUnit&centralUnit=GTW");
    await page.getByRole("button", { name: "Continue" }).click();
    await expect.poll(hash).toBe("#/?page=device&centralUnit=GTW&device=IOC");
    await expect(page.getByTestId("tile-IOC").getByRole("radio")).toBeChecked();

    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("button", { name: "Restart" }).click();
    await expect.poll(hash).toBe("#/?page=centralUnit");
    await expect(page.getByRole("radio", { checked: true })).toHaveCount(0);
    await page.getByTestId("tile-CTR").locator("label").click();
    await expect.poll(hash).toBe("#/?page=device&centralUnit=CTR");
  });

  test("gives the central unit's fire-cell values one row per chosen fire cell", async ({ openApp, rig }) => {
    const { page } = await helper(openApp, rig, "/?page=result&centralUnit=CTR&device=CTR");
    const rows = page.locator('tr[data-name="fireCellCloseDampers"]');
    const cells = () =>
      rows.evaluateAll((trs) =>
        trs.map((tr) => ["unit-id", "address", "bit"].map((c) => (tr.querySelector(`[data-cell="${c}"]`) as HTMLElement).innerText)),
      );
    await expect.poll(cells).toEqual([["60", "?", "?"]]);
    await rows.locator('[data-cell="address"]').getByText("?").hover();
    await expect(page.getByRole("tooltip").getByText("Fire cells missing")).toBeVisible();

    await page.getByPlaceholder("Select fire cells").fill("1, 17");
    await expect.poll(cells).toEqual([
      ["60", "41", "0"],
      ["60", "42", "0"],
    ]);
    await expect(rows.locator("td:first-child")).toHaveText([/^Close dampers in fire cell 1\b/, /^Close dampers in fire cell 17\b/], {
      useInnerText: true,
    });
  });

  test("starts over at the central-unit page on a query without device", async ({ openApp, rig }) => {
    const { page, consoleErrors } = await helper(openApp, rig, "/?page=result&centralUnit=CTR");
    await expect(page.getByText("Which product are you connected to?")).toBeVisible();
    await expect.poll(() => consoleErrors.some((e) => e.startsWith("Parse failure: "))).toBe(true);
  });
});

test.describe("the Log Viewer", () => {
  const logWindow = (openApp: OpenApp, rig: BusRig, station: number) =>
    openApp({
      fake: {
        config: rigConfig(rig, {
          mode: "log",
          connection: { type: "net", socketAddr: rig.gateway, vaduUnit: { module: { group: 0, station } } },
        }),
        files: iconFiles(),
      },
    });

  test("shows the log newest first, follows a new entry, and filters by kind", async ({ openApp, rig }) => {
    const { page } = await logWindow(openApp, rig, 3);
    const table = page.getByTestId("log-table").locator("tbody tr");
    // The rows show as soon as the header is read; each fills in once its entry is read.
    await expect(table).toHaveCount(3);
    await expect(table.locator("td:nth-child(2)")).toHaveText(["13:36:04", "13:36:02", "13:36:00"], { useInnerText: true });

    await rig.sim({
      cmd: "set_memory",
      addr: "00:03",
      mem: "eeprom",
      param: 224,
      values: [3, 0x2c61, 0x6c83, 4, 0, 0x8002, 0x8002, 0x8002],
    });
    await rig.sim({ cmd: "set_memory", addr: "00:03", mem: "eeprom", param: 4102, value: 224 });
    await expect(table.first()).toContainText("Watchdog timeout", { useInnerText: true });
    await expect(table).toHaveCount(4);

    await page.getByRole("button", { name: "Hide All" }).click();
    await expect(table).toHaveCount(0);
    await page.getByTestId("log-kinds").getByText("System started", { exact: false }).click();
    await expect.poll(() => table.evaluateAll((rows) => rows.map((r) => r.getAttribute("data-kind")))).toEqual(["startup", "startup"]);
    await page.getByRole("button", { name: "Show All" }).click();
    await expect(table).toHaveCount(4);

    // A double click on Show All shows the raw log, another hides it.
    await page.getByRole("button", { name: "Show All" }).dblclick();
    const raw = page.getByTestId("log-raw");
    await expect(raw.getByText("Buffer start address")).toBeVisible();
    await expect(raw.locator("table").nth(1).locator("tbody td:first-child")).toHaveText(["$00E0", "$00D8", "$00D0", "$00C8"], {
      useInnerText: true,
    });
    await page.getByRole("button", { name: "Show All" }).dblclick();
    await expect(raw).toHaveCount(0);
  });

  test("offers to activate a log that is not active, and reads it again after the write", async ({ openApp, rig }) => {
    const { page } = await logWindow(openApp, rig, 5);
    const status = page.getByTestId("log-status");
    await expect(status.getByText("Logging is not active.", { exact: false })).toBeVisible();
    await expect(page.getByTestId("log-table").locator("tbody tr")).toHaveCount(1);
    await rig.sim({ cmd: "clear_log" });
    await status.getByRole("button", { name: "Activate log" }).click();
    // The write switches bit 0 on; the run that follows sees an active log and keeps polling the
    // newest entry's address.
    const frames = async () => busRequests(await rig.wireLog(), "00:05").filter((e) => e.mem === "eeprom");
    await expect.poll(async () => (await frames()).some((e) => e.req === "set_bit" && e.param === 4106 && e.bit === 0)).toBe(true);
    await expect.poll(async () => (await frames()).some((e) => e.param === 4102)).toBe(true);
    await expect(rig.sim({ cmd: "get_memory", addr: "00:05", mem: "eeprom", param: 4106 })).resolves.toMatchObject({ value: 1 });
    await expect(status.getByText("Reading...")).toBeVisible();
    await expect(status.getByRole("button", { name: "Activate log" })).toHaveCount(0);
  });

  // The window opened from the command line, over either road: the unit as the shell writes it.
  // The serial road at 300 baud, whose reply window a busy machine does not miss (at the default
  // rate a type enquiry that missed it left the view at "Module not supported").
  for (const road of ["net", "serial"] as const) {
    test(`reads the log of the unit named on the command line over the ${road} road at once`, async ({ openApp, rig }) => {
      const unit = { module: { group: 0, station: 6 } };
      const connection =
        road === "net"
          ? { type: "net", socketAddr: rig.gateway, vaduUnit: unit }
          : { type: "serial", serialPort: rig.pty, baudrate: 300, vaduUnit: unit };
      const { page } = await openApp({ fake: { config: rigConfig(rig, { mode: "log", connection }), files: iconFiles() } });
      const status = page.getByTestId("log-status");
      await expect(page.getByTestId("log-table").locator("tbody tr")).toHaveCount(3);
      await expect(status).toContainText("Last log (system time): 2022-03-01 13:36:04");
      await expect(status).not.toContainText("Module not supported");
      await expect(page.getByTestId("connection-indicator")).toContainText("Connected");
    });
  }

  // A connection that the command line takes but that leads nowhere is told as such, not as a
  // fault of the module.
  for (const [name, connection, text] of [
    [
      "a baud rate the bus does not use",
      (rig: BusRig) => ({ type: "serial", serialPort: rig.pty, baudrate: 1234 }),
      "No connection: The bus does not run at 1234 baud: it uses 300, 600, 1200, 2400, 4800, 9600, 19200 or 38400 baud",
    ],
    [
      "a gateway port out of range",
      () => ({ type: "net", socketAddr: "127.0.0.1:99999" }),
      "No connection: The gateway cannot be reached: 127.0.0.1:99999 is not a valid gateway address",
    ],
    [
      "a gateway that refuses the connection",
      (_: BusRig, closed: string) => ({ type: "net", socketAddr: closed }),
      "No connection: Central unit unreachable",
    ],
  ] as const) {
    test(`says what is wrong with the connection: ${name}`, async ({ openApp, rig }) => {
      const closed = await closedPort();
      const unit = { vaduUnit: { module: { group: 0, station: 3 } } };
      const { page } = await openApp({
        fake: { config: rigConfig(rig, { mode: "log", connection: { ...connection(rig, closed), ...unit } }), files: iconFiles() },
      });
      const status = page.getByTestId("log-status");
      await expect(status).toHaveText(text);
      await expect(status).not.toContainText("Module not supported");
    });
  }

  test("says a DMA module is not supported", async ({ openApp, rig }) => {
    const { page } = await logWindow(openApp, rig, 4);
    await expect(page.getByTestId("log-status").getByText("Module not supported")).toBeVisible();
  });
});
