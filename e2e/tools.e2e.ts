import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { calls, iconFiles, openApp, type OpenPage } from "./support/app";
import { busRequests, rigConfig, startBusRig, type BusRig } from "./support/bus-rig";

// The device tools against the real local server and the simulated bus: the cfg writer, the
// Modbus Helper (offline) and the Log Viewer.

let rig: BusRig;
const opened: OpenPage[] = [];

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

beforeAll(async () => {
  rig = await startBusRig({
    modules: [
      { addr: "00:01", model: "DMA", version: "3.86" },
      { addr: "00:02", model: "DMA", version: "3.86" },
      { addr: "00:03", type_text: "IOD V1.02", eeprom: { ...logHeader(216, 224), ...logWords([200, 208, 216]) } },
      { addr: "00:04", model: "DMA", version: "3.86" },
      // Logging switched off: one entry, command word 0.
      { addr: "00:05", type_text: "IOD V1.02", eeprom: { ...logHeader(200, 208), 4106: 0, ...logWords([200]) } },
    ],
    central: { addr: "00:60", type_text: "CTR V2.12.0" },
  });
});
afterAll(async () => {
  for (const app of opened) await app.close();
  await rig?.close();
});
afterEach(async () => {
  await rig.sim({ cmd: "clear_faults" });
});

/** Answers the connect dialog with the simulated gateway. */
async function connectToGateway(page: OpenPage["page"]) {
  const dialog = page.getByRole("dialog");
  await dialog.getByLabel("IP-address").fill(rig.gateway);
  await dialog.getByRole("button", { name: "Connect", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
}

/** Types a bus address into the address input of that id, group first. */
async function enterAddress(page: OpenPage["page"], id: string, group: string, station: string) {
  for (const [field, value] of [
    [`#${id}`, group],
    [`#${id}-station`, station],
  ] as const) {
    await page.locator(field).fill(value);
    await page.locator(field).press("Enter");
  }
}

async function open(options: Parameters<typeof openApp>[0]) {
  const app = await openApp(options);
  opened.push(app);
  return app;
}

describe("the cfg writer", () => {
  it("writes to 00:01, then fails at the central unit and leaves 00:02 untouched; Retry starts from 00:01", async () => {
    const { page } = await open({ fake: { config: rigConfig(rig, { mode: "dev" }), files: iconFiles() }, hash: "/cfg-uploader" });
    await connectToGateway(page);

    for (const station of ["1", undefined, "2"]) {
      if (station === undefined) {
        await page.getByRole("button", { name: "Add Central unit" }).click();
        continue;
      }
      await enterAddress(page, "cfg-address", "0", station);
      await page.getByRole("button", { name: "Add module" }).click();
    }
    await expect(page.getByTestId("cfg-units").innerText()).resolves.toMatch(/00:01[\s\S]*Central unit[\s\S]*00:02/);
    await expect(page.getByRole("button", { name: "Add Central unit" }).isDisabled()).resolves.toBe(true);

    await rig.sim({ cmd: "clear_log" });
    // The central unit's writes answer "not written here".
    await rig.sim({ cmd: "set_fault", side: "gateway", kind: "fields", command: ["22", "24"], fields: ["T"] });
    await page
      .getByTestId("cfg-file-file")
      .setInputFiles({ name: "a.cfg", mimeType: "text/plain", buffer: Buffer.from("P0010\n0001 0002\n") });
    await page.getByText("Write to 3 units?").waitFor();
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("heading", { name: "Error" }).waitFor({ timeout: 30_000 });
    const rows = await page.getByTestId("cfg-unit-rows").locator("tr").allInnerTexts();
    expect(rows.map((r) => r.replace(/\s+/g, " ").trim())).toEqual(["00:01 Done", expect.stringMatching(/^Central unit \S/), "00:02 …"]);
    const log = await rig.wireLog();
    expect(busRequests(log, "00:01").filter((e) => e.req === "write").length).toBeGreaterThan(0);
    expect(busRequests(log, "00:02").filter((e) => e.req === "write")).toEqual([]);
    expect((await calls(page, "plugin:window|set_closable")).map((c) => c.payload.closable)).toContain(false);
    expect((await calls(page, "plugin:window|set_closable")).at(-1)?.payload.closable).toBe(true);

    await rig.sim({ cmd: "clear_faults" });
    await rig.sim({ cmd: "clear_log" });
    await page.getByRole("button", { name: "Retry" }).click();
    await page.getByText("Writing has completed successfully.").waitFor({ timeout: 30_000 });
    const again = await rig.wireLog();
    const firstWrite = (addr: string) => busRequests(again, addr).find((e) => e.req === "write")?.t ?? Infinity;
    expect(firstWrite("00:01")).toBeLessThan(firstWrite("00:02"));
  });
});

describe("the cfg writer, more", () => {
  const cfgWindow = (vaduUnit: unknown, cfgText: string) =>
    open({
      fake: {
        config: rigConfig(rig, { mode: "cfg", cfgText, connection: { type: "net", socketAddr: rig.gateway, vaduUnit } }),
        files: iconFiles(),
      },
    });
  const destroyed = async (page: OpenPage["page"]) => (await calls(page, "plugin:window|destroy")).length > 0;

  it("writes a module listed twice twice; its rows and the overall bar follow the progress", async () => {
    const { page } = await open({ fake: { config: rigConfig(rig, { mode: "dev" }), files: iconFiles() }, hash: "/cfg-uploader" });
    await connectToGateway(page);
    await enterAddress(page, "cfg-address", "0", "4");
    await page.getByRole("button", { name: "Add module" }).click();
    await page.getByRole("button", { name: "Add module" }).click();
    await expect(page.getByTestId("cfg-units").innerText()).resolves.toMatch(/^00:04[\s\S]*00:04\s+Remove$/);

    const posts = () =>
      rig.accessLog().filter((l) => l.includes(`"POST /net/${encodeURIComponent(rig.gateway)}/units/00%3A04/cfg HTTP/1.1"`)).length;
    const before = posts();
    await page
      .getByTestId("cfg-file-file")
      .setInputFiles({ name: "b.cfg", mimeType: "text/plain", buffer: Buffer.from("P0020\n0001 0002 0003\n") });
    await page.getByText("Write to 2 units?").waitFor();
    // Slow writes: the rows and the overall bar can be watched while the first entry runs.
    await rig.sim({ cmd: "set_fault", kind: "delay", addr: "00:04", match: "write", ms: 400 });
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByText("Writing to 00:04...").waitFor();
    const rows = page.getByTestId("cfg-unit-rows").locator("tr");
    await expect
      .poll(async () => [await rows.nth(0).getByRole("progressbar").count(), await rows.nth(1).innerText()])
      .toEqual([1, expect.stringMatching(/00:04\s+…/)]);
    const overall = () => page.locator("main").getByRole("progressbar").first().getAttribute("aria-valuenow");
    await expect.poll(async () => Number(await overall()), { timeout: 15_000 }).toBeGreaterThanOrEqual(0.5);
    await page.getByText("Writing has completed successfully.").waitFor({ timeout: 30_000 });
    await expect.poll(() => posts() - before).toBe(2);
    // Closing the process drops the file; the list stays.
    await page.locator("main").getByRole("button", { name: "Close" }).click();
    await page.getByText("Writing has completed successfully.").waitFor({ state: "detached" });
    await expect(page.getByTestId("cfg-units").getByRole("button", { name: "Remove" }).count()).resolves.toBe(2);
  });

  it("writes to the window's module with an estimate, cannot be closed while writing, and closes itself after Close", async () => {
    const cfgText = "P0010\n0001 0002 0003\n";
    const { page } = await cfgWindow({ module: { group: 0, station: 2 } }, cfgText);
    await page.getByText("Write to module 00:02?").waitFor({ timeout: 15_000 });
    await expect(page.getByTestId("cfg-estimate").innerText()).resolves.toBe("Estimated time: 1 seconds");
    // Slow writes keep the card on "Writing" long enough to look at the window.
    await rig.sim({ cmd: "set_fault", kind: "delay", addr: "00:02", match: "write", ms: 600 });
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByText("Writing to 00:02...").waitFor();
    expect((await calls(page, "plugin:window|set_closable")).at(-1)?.payload.closable).toBe(false);
    await expect(page.locator("header").getByRole("button", { name: "Close" }).count()).resolves.toBe(0);
    // One unit: no per-unit rows.
    await expect(page.getByTestId("cfg-unit-rows").count()).resolves.toBe(0);

    await page.getByText("Writing has completed successfully.").waitFor({ timeout: 30_000 });
    expect((await calls(page, "plugin:window|set_closable")).at(-1)?.payload.closable).toBe(true);
    expect(await destroyed(page)).toBe(false);
    await page.locator("main").getByRole("button", { name: "Close" }).click();
    await expect.poll(() => destroyed(page)).toBe(true);
  });

  it("shows the error card for a text the server cannot read, and writes nothing", async () => {
    const { page } = await cfgWindow({ module: { group: 0, station: 2 } }, "zzz\n");
    await page.getByText("Write to module 00:02?").waitFor({ timeout: 15_000 });
    await rig.sim({ cmd: "clear_log" });
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("heading", { name: "Error" }).waitFor({ timeout: 15_000 });
    await expect(page.getByTestId("cfg-error").innerText()).resolves.toBe('"Internal VADU server error"');
    await expect(page.getByText("Writing has completed successfully.").count()).resolves.toBe(0);
    expect(busRequests(await rig.wireLog(), "00:02").filter((e) => e.req === "write")).toEqual([]);
  });

  it("shows no estimate for the central unit, and closes the window on Cancel", async () => {
    const centralPosts = () => rig.accessLog().filter((l) => l.includes("/central/cfg")).length;
    const before = centralPosts();
    const { page } = await cfgWindow("central", "P0010\n0001\n");
    await page.getByText("Write to the central unit?").waitFor({ timeout: 15_000 });
    await page.getByText("Some unit settings may be reset.").waitFor();
    await expect(page.getByTestId("cfg-estimate").count()).resolves.toBe(0);
    await page.getByRole("button", { name: "Cancel" }).click();
    await expect.poll(() => destroyed(page)).toBe(true);
    expect(centralPosts()).toBe(before);
  });
});

describe("the Modbus Helper", () => {
  it("lands on the result page from its query and follows the display settings", async () => {
    const { page } = await open({
      fake: { config: rigConfig(rig, { mode: "modbus-helper" }), files: iconFiles() },
      hash: "/?page=result&centralUnit=CTR&device=DMA-1_004",
    });
    const fire = page.locator('tr[data-name="statusFlagFire"]');
    await fire.waitFor();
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
    await page.getByRole("tooltip").getByText("Hexadecimal value").waitFor();
    await page.getByRole("switch", { name: "Display address in hex" }).click({ force: true });
    await page.getByText("Read status from", { exact: false }).click();
    await expect.poll(cells).toEqual(["1", "33", "1"]);
    await expect(page.locator('tr[data-name="commandCloseDamper"]').count()).resolves.toBe(0);

    // The bit as a mask, and the 0-base switch itself.
    await page.getByRole("radio", { name: "Bit mask" }).click();
    await expect.poll(cells).toEqual(["1", "33", "$0002"]);
    await expect(page.getByTestId("modbus-table").locator("thead th").nth(3).innerText()).resolves.toBe("Bit mask");
    await page.getByRole("switch", { name: "Use 0-base register addresses" }).click({ force: true });
    await expect.poll(cells).toEqual(["1", "32", "$0002"]);
  });

  it("switches to coils and base 0 through the settings and their help dialogs; Back keeps both choices", async () => {
    const { page } = await open({
      fake: { config: rigConfig(rig, { mode: "modbus-helper" }), files: iconFiles() },
      hash: "/?page=result&centralUnit=CTR&device=DMA-1_004",
    });
    const fire = page.locator('tr[data-name="statusFlagFire"]');
    await fire.waitFor();
    // The address help stands open until the address is complete.
    await page.getByTestId("modbus-address-help").waitFor();
    await expect(fire.locator('[data-cell="address"]').innerText()).resolves.toBe("?");
    await enterAddress(page, "modbus-address", "0", "1");
    await page.getByTestId("modbus-address-help").waitFor({ state: "detached" });
    const address = () => fire.locator('[data-cell="address"]').innerText();
    await expect.poll(address).toBe("258");

    // The status dialog: reading from the module itself.
    await page.getByRole("button", { name: "Reading of module status" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("status flags for all damper modules are read from modbus slave address 60", { exact: false }).waitFor();
    await dialog.getByRole("button", { name: "Module", exact: true }).click();
    await dialog.waitFor({ state: "detached" });
    await expect.poll(address).toBe("33");
    await expect(fire.locator('[data-cell="unit-id"]').innerText()).resolves.toBe("1");

    await page.getByRole("radio", { name: "Coils" }).click();
    await expect.poll(address).toBe("514");
    await expect(page.locator('[data-cell="bit"]').count()).resolves.toBe(0);
    await expect(page.getByTestId("modbus-table").locator("thead th").allInnerTexts()).resolves.toEqual(["Value", "Unit ID", "Coils", ""]);

    // The base dialog closes on Escape, outside and with its cross, and sets the base with its buttons.
    await page.getByRole("button", { name: "Modbus base" }).click();
    await dialog.getByText("In a 1-based system, it is not possible to read from address 0.", { exact: false }).waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Modbus base" }).click();
    await page.mouse.click(5, 400);
    await dialog.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Modbus base" }).click();
    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "detached" });
    await expect.poll(address).toBe("514");
    await page.getByRole("button", { name: "Modbus base" }).click();
    await dialog.getByRole("button", { name: "0-base" }).click();
    await dialog.waitFor({ state: "detached" });
    await expect.poll(address).toBe("513");
    await expect(page.getByRole("switch", { name: "Use 0-base coils addresses" }).isChecked()).resolves.toBe(true);

    // Column heads explain themselves. A build without the maker's names and addresses names the
    // addressing tool neutrally, links nowhere and has no documentation links.
    await page.getByTestId("modbus-table").locator("thead").getByText("Unit ID").hover();
    await page.getByRole("tooltip").getByText("Modbus TCP unit ID").waitFor();
    await page.locator('tr[data-name="currentTemperature"] td').first().getByText("Current temperature", { exact: false }).hover();
    await page.getByRole("tooltip").getByText("Unit: 0.1ºC, 72ºC = 720 (hex 02D0)").waitFor();
    await expect(page.getByTestId("modbus-referral").innerText()).resolves.toMatch(
      /^Watchdog time, opening and closing times\s+are set using an addressing tool$/,
    );
    await expect(page.getByTestId("modbus-referral").getByRole("link").count()).resolves.toBe(0);
    await expect(page.getByRole("navigation", { name: "Documentation" }).count()).resolves.toBe(0);

    await page.getByRole("button", { name: "Back" }).click();
    await expect.poll(() => page.getByTestId("modbus-helper").getAttribute("data-page")).toBe("device");
    expect(new URL(page.url()).hash).toBe("#/?page=device&centralUnit=CTR&device=DMA-1_004");
    await expect(page.getByTestId("tile-DMA-1_004").getByRole("radio").isChecked()).resolves.toBe(true);
    // The display settings start anew; the base lives across pages.
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("switch", { name: "Use 0-base register addresses" }).waitFor();
    await expect(page.getByRole("switch", { name: "Use 0-base register addresses" }).isChecked()).resolves.toBe(true);
  });

  it("lists the central unit's hidden commands behind the gateway, with the gateway's tips and no coil lines", async () => {
    const { page } = await open({
      fake: { config: rigConfig(rig, { mode: "modbus-helper" }), files: iconFiles() },
      hash: "/?page=result&centralUnit=GTW&device=DMA-1_004",
    });
    await page.locator('tr[data-name="commandCloseDamper"]').waitFor();
    await page.getByText("Read the status register from each damper module").waitFor();
    await expect(page.getByText("Read register", { exact: true }).count()).resolves.toBe(1);
    await expect(page.getByText("Read coil", { exact: true }).count()).resolves.toBe(0);
    await expect(page.getByRole("button", { name: "Reading of module status" }).count()).resolves.toBe(0);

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
    await expect(section.getByRole("button", { name: /hidden value/ }).count()).resolves.toBe(0);
    await section.getByRole("button", { name: "Show group" }).click();
    await expect.poll(names).toEqual(all);
  });

  it("goes through its pages by choice: a tile submits itself, the way back keeps the choices, Restart keeps nothing", async () => {
    const { page } = await open({ fake: { config: rigConfig(rig, { mode: "modbus-helper" }), files: iconFiles() }, hash: "/" });
    const hash = () => new URL(page.url()).hash;
    await page.getByText("Which product are you connected to?").waitFor();
    await page.getByTestId("tile-GTW").locator("label").click();
    await expect.poll(hash).toBe("#/?page=device&centralUnit=GTW");
    await page.getByText("From which module do you want to read or write?").waitFor();
    await expect(page.getByText("System and fire cells").count()).resolves.toBe(0);

    await page.getByRole("button", { name: "Back" }).click();
    await expect.poll(hash).toBe("#/?page=centralUnit&centralUnit=GTW");
    await expect(page.getByTestId("tile-GTW").getByRole("radio").isChecked()).resolves.toBe(true);
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByTestId("tile-IOC").locator("label").click();
    await expect.poll(hash).toBe("#/?page=result&centralUnit=GTW&device=IOC");
    await page.locator('tbody[data-category="digitalIO"]').waitFor();

    // Back to the central-unit page and forward again: the device is still the chosen one.
    await page.getByRole("button", { name: "Back" }).click();
    await expect.poll(hash).toBe("#/?page=device&centralUnit=GTW&device=IOC");
    await page.getByRole("button", { name: "Back" }).click();
    await expect.poll(hash).toBe("#/?page=centralUnit&centralUnit=GTW");
    await page.getByRole("button", { name: "Continue" }).click();
    await expect.poll(hash).toBe("#/?page=device&centralUnit=GTW&device=IOC");
    await expect(page.getByTestId("tile-IOC").getByRole("radio").isChecked()).resolves.toBe(true);

    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("button", { name: "Restart" }).click();
    await expect.poll(hash).toBe("#/?page=centralUnit");
    await expect(page.getByRole("radio", { checked: true }).count()).resolves.toBe(0);
    await page.getByTestId("tile-CTR").locator("label").click();
    await expect.poll(hash).toBe("#/?page=device&centralUnit=CTR");
  });

  it("gives the central unit's fire-cell values one row per chosen fire cell", async () => {
    const { page } = await open({
      fake: { config: rigConfig(rig, { mode: "modbus-helper" }), files: iconFiles() },
      hash: "/?page=result&centralUnit=CTR&device=CTR",
    });
    const rows = page.locator('tr[data-name="fireCellCloseDampers"]');
    const cells = () =>
      rows.evaluateAll((trs) =>
        trs.map((tr) => ["unit-id", "address", "bit"].map((c) => (tr.querySelector(`[data-cell="${c}"]`) as HTMLElement).innerText)),
      );
    await expect.poll(cells).toEqual([["60", "?", "?"]]);
    await rows.locator('[data-cell="address"]').getByText("?").hover();
    await page.getByRole("tooltip").getByText("Fire cells missing").waitFor();

    await page.getByPlaceholder("Select fire cells").fill("1, 17");
    await expect.poll(cells).toEqual([
      ["60", "41", "0"],
      ["60", "42", "0"],
    ]);
    await expect(rows.locator("td:first-child").allInnerTexts()).resolves.toEqual([
      expect.stringMatching(/^Close dampers in fire cell 1\b/),
      expect.stringMatching(/^Close dampers in fire cell 17\b/),
    ]);
  });

  it("starts over at the central-unit page on a query without device", async () => {
    const { page, consoleErrors } = await open({
      fake: { config: rigConfig(rig, { mode: "modbus-helper" }), files: iconFiles() },
      hash: "/?page=result&centralUnit=CTR",
    });
    await page.getByText("Which product are you connected to?").waitFor();
    expect(consoleErrors.some((e) => e.startsWith("Parse failure: "))).toBe(true);
  });
});

describe("the Log Viewer", () => {
  const logWindow = (station: number) =>
    open({
      fake: {
        config: rigConfig(rig, {
          mode: "log",
          connection: { type: "net", socketAddr: rig.gateway, vaduUnit: { module: { group: 0, station } } },
        }),
        files: iconFiles(),
      },
    });

  it("shows the log newest first, follows a new entry, and filters by kind", async () => {
    const { page } = await logWindow(3);
    const table = page.getByTestId("log-table").locator("tbody tr");
    // The rows show as soon as the header is read; each fills in once its entry is read.
    await expect.poll(() => table.count(), { timeout: 15_000 }).toBe(3);
    await expect.poll(() => table.locator("td:nth-child(2)").allInnerTexts()).toEqual(["13:36:04", "13:36:02", "13:36:00"]);

    await rig.sim({
      cmd: "set_memory",
      addr: "00:03",
      mem: "eeprom",
      param: 224,
      values: [3, 0x2c61, 0x6c83, 4, 0, 0x8002, 0x8002, 0x8002],
    });
    await rig.sim({ cmd: "set_memory", addr: "00:03", mem: "eeprom", param: 4102, value: 224 });
    await expect.poll(() => table.first().innerText(), { timeout: 3_000 }).toContain("Watchdog timeout");
    await expect(table.count()).resolves.toBe(4);

    await page.getByRole("button", { name: "Hide All" }).click();
    await expect(table.count()).resolves.toBe(0);
    await page.getByTestId("log-kinds").getByText("System started", { exact: false }).click();
    await expect(table.evaluateAll((rows) => rows.map((r) => r.getAttribute("data-kind")))).resolves.toEqual(["startup", "startup"]);
    await page.getByRole("button", { name: "Show All" }).click();
    await expect.poll(() => table.count()).toBe(4);

    // A double click on Show All shows the raw log, another hides it.
    await page.getByRole("button", { name: "Show All" }).dblclick();
    const raw = page.getByTestId("log-raw");
    await raw.getByText("Buffer start address").waitFor();
    await expect(raw.locator("table").nth(1).locator("tbody td:first-child").allInnerTexts()).resolves.toEqual([
      "$00E0",
      "$00D8",
      "$00D0",
      "$00C8",
    ]);
    await page.getByRole("button", { name: "Show All" }).dblclick();
    await raw.waitFor({ state: "detached" });
  });

  it("offers to activate a log that is not active, and reads it again after the write", async () => {
    const { page } = await logWindow(5);
    const status = page.getByTestId("log-status");
    await status.getByText("Logging is not active.", { exact: false }).waitFor({ timeout: 15_000 });
    await expect(page.getByTestId("log-table").locator("tbody tr").count()).resolves.toBe(1);
    await rig.sim({ cmd: "clear_log" });
    await status.getByRole("button", { name: "Activate log" }).click();
    // The write switches bit 0 on; the run that follows sees an active log and keeps polling the
    // newest entry's address.
    const frames = async () => busRequests(await rig.wireLog(), "00:05").filter((e) => e.mem === "eeprom");
    await expect
      .poll(async () => (await frames()).some((e) => e.req === "set_bit" && e.param === 4106 && e.bit === 0), { timeout: 10_000 })
      .toBe(true);
    await expect.poll(async () => (await frames()).some((e) => e.param === 4102), { timeout: 10_000 }).toBe(true);
    await expect(rig.sim({ cmd: "get_memory", addr: "00:05", mem: "eeprom", param: 4106 })).resolves.toMatchObject({ value: 1 });
    await status.getByText("Reading...").waitFor();
    await expect(status.getByRole("button", { name: "Activate log" }).count()).resolves.toBe(0);
  });

  it("says a DMA module is not supported", async () => {
    const { page } = await logWindow(4);
    await page.getByTestId("log-status").getByText("Module not supported").waitFor({ timeout: 15_000 });
  });
});
