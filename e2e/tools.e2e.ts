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
    Object.assign(words, { [at]: 0x0003, [at + 1]: 0x2c61, [at + 2]: 0x6c80 + i, [at + 3]: i + 1, [at + 5]: 0x8000 + (i % 2), [at + 6]: 0x8000 + (i % 2), [at + 7]: 0x8000 + (i % 2) });
  });
  return words;
};
const logHeader = (latest: number, next: number) => ({ 4096: 1, 4097: 200, 4098: 80, 4099: 1, 4100: next, 4101: 200, 4102: latest, 4106: 1 });

beforeAll(async () => {
  rig = await startBusRig({
    modules: [
      { addr: "00:01", model: "DMA", version: "3.86" },
      { addr: "00:02", model: "DMA", version: "3.86" },
      { addr: "00:03", type_text: "IOD V1.02", eeprom: { ...logHeader(216, 224), ...logWords([200, 208, 216]) } },
      { addr: "00:04", model: "DMA", version: "3.86" },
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

async function open(options: Parameters<typeof openApp>[0]) {
  const app = await openApp(options);
  opened.push(app);
  return app;
}

describe("the cfg writer", () => {
  it("writes to 00:01, then fails at the central unit and leaves 00:02 untouched; Retry starts from 00:01", async () => {
    const { page } = await open({ fake: { config: rigConfig(rig, { mode: "dev" }), files: iconFiles() }, hash: "/cfg-uploader" });
    const dialog = page.getByRole("dialog");
    await dialog.getByLabel("IP-address").fill(rig.gateway);
    await dialog.getByRole("button", { name: "Connect", exact: true }).click();
    await dialog.waitFor({ state: "detached" });

    for (const station of ["1", undefined, "2"]) {
      if (station === undefined) {
        await page.getByRole("button", { name: "Add Central unit" }).click();
        continue;
      }
      await page.locator("#cfg-address").fill("0");
      await page.locator("#cfg-address").press("Enter");
      await page.locator("#cfg-address-station").fill(station);
      await page.locator("#cfg-address-station").press("Enter");
      await page.getByRole("button", { name: "Add module" }).click();
    }
    await expect(page.getByTestId("cfg-units").innerText()).resolves.toMatch(/00:01[\s\S]*Central unit[\s\S]*00:02/);
    await expect(page.getByRole("button", { name: "Add Central unit" }).isDisabled()).resolves.toBe(true);

    await rig.sim({ cmd: "clear_log" });
    // The central unit's writes answer "not written here".
    await rig.sim({ cmd: "set_fault", side: "gateway", kind: "fields", command: ["22", "24"], fields: ["T"] });
    await page.getByTestId("cfg-file-file").setInputFiles({ name: "a.cfg", mimeType: "text/plain", buffer: Buffer.from("P0010\n0001 0002\n") });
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

describe("the Modbus Helper", () => {
  it("lands on the result page from its query and follows the display settings", async () => {
    const { page } = await open({
      fake: { config: rigConfig(rig, { mode: "modbus-helper" }), files: iconFiles() },
      hash: "/?page=result&centralUnit=CTR&device=DMA-1_004",
    });
    const fire = page.locator('tr[data-name="statusFlagFire"]');
    await fire.waitFor();
    await page.locator("#modbus-address").fill("0");
    await page.locator("#modbus-address").press("Enter");
    await page.locator("#modbus-address-station").fill("1");
    await page.locator("#modbus-address-station").press("Enter");
    const cells = async () => [await fire.locator('[data-cell="unit-id"]').innerText(), await fire.locator('[data-cell="address"]').innerText(), await fire.locator('[data-cell="bit"]').innerText()];
    await expect.poll(cells).toEqual(["60", "258", "1"]);
    await page.getByText("Read status from", { exact: false }).click();
    await expect.poll(cells).toEqual(["1", "33", "1"]);
    await expect(page.locator('tr[data-name="commandCloseDamper"]').count()).resolves.toBe(0);
  });

  it("starts over at the central-unit page on a query without device", async () => {
    const { page, consoleErrors } = await open({ fake: { config: rigConfig(rig, { mode: "modbus-helper" }), files: iconFiles() }, hash: "/?page=result&centralUnit=CTR" });
    await page.getByText("Which product are you connected to?").waitFor();
    expect(consoleErrors.some((e) => e.startsWith("Parse failure: "))).toBe(true);
  });
});

describe("the Log Viewer", () => {
  const logWindow = (station: number) =>
    open({
      fake: { config: rigConfig(rig, { mode: "log", connection: { type: "net", socketAddr: rig.gateway, vaduUnit: { module: { group: 0, station } } } }), files: iconFiles() },
    });

  it("shows the log newest first, follows a new entry, and filters by kind", async () => {
    const { page } = await logWindow(3);
    const table = page.getByTestId("log-table").locator("tbody tr");
    await expect.poll(() => table.count(), { timeout: 15_000 }).toBe(3);
    await expect(table.locator("td:nth-child(2)").allInnerTexts()).resolves.toEqual(["13:36:04", "13:36:02", "13:36:00"]);

    await rig.sim({ cmd: "set_memory", addr: "00:03", mem: "eeprom", param: 224, values: [3, 0x2c61, 0x6c83, 4, 0, 0x8002, 0x8002, 0x8002] });
    await rig.sim({ cmd: "set_memory", addr: "00:03", mem: "eeprom", param: 4102, value: 224 });
    await expect.poll(() => table.first().innerText(), { timeout: 3_000 }).toContain("Watchdog timeout");
    await expect(table.count()).resolves.toBe(4);

    await page.getByRole("button", { name: "Hide All" }).click();
    await expect(table.count()).resolves.toBe(0);
    await page.getByTestId("log-kinds").getByText("System started", { exact: false }).click();
    await expect(table.evaluateAll((rows) => rows.map((r) => r.getAttribute("data-kind")))).resolves.toEqual(["startup", "startup"]);
  });

  it("says a DMA module is not supported", async () => {
    const { page } = await logWindow(4);
    await page.getByTestId("log-status").getByText("Module not supported").waitFor({ timeout: 15_000 });
  });
});
