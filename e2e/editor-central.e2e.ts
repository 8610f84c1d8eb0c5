import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { moduleModels, projectAddresses } from "../src/catalogue";
import { encodeConfigImage } from "../src/config-image/encode";
import { workedExample } from "../src/config-image/testSupport";
import { ensureFireCells, newModule } from "../src/project";
import { t as projectT } from "../src/project/testSupport";
import { calls, iconFiles, openApp, requestsSent, type OpenPage } from "./support/app";
import { rigConfig, startBusRig, type BusRig } from "./support/bus-rig";
import { windowConfigs } from "./support/configs";
import { listedModules, windowTitle } from "./support/editor";

// The project editor reading its project from a central unit behind the simulated gateway, through
// the real local server: one parameter read per word the decoder needs.

let rig: BusRig;
/** The cfg uploads to the central unit that the server has logged. */
const centralUploads = () => rig.accessLog().filter((l) => /"POST \S*\/central\/cfg /.test(l)).length;
let app: OpenPage | undefined;

/** The worked example's image as the central unit's EEPROM; word 68 as a central unit answers it. */
function eepromOfWorkedExample(): Record<string, number> {
  const image = encodeConfigImage(workedExample());
  image[68] = 0;
  return Object.fromEntries(image.flatMap((w, i) => (w === undefined ? [] : [[String(i), w] as const])));
}

const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

beforeAll(async () => {
  rig = await startBusRig({ modules: [], central: { addr: "00:60", type_text: "CTR V2.12.0", eeprom: eepromOfWorkedExample() } });
});
afterAll(async () => {
  await app?.close();
  await rig?.close();
});

describe("project editor and the central unit", () => {
  it("reads exactly the decoder's words, once each and in order, and opens the project read", async () => {
    const config = { ...windowConfigs["velmora-configurator"], vaduCon: { type: "net", socketAddr: rig.gateway }, extract: true };
    app = await openApp({ fake: { config: rigConfig(rig, config), files: iconFiles() } });
    const { page } = app;
    page.setDefaultTimeout(15_000);
    await page.getByText("Read project: Demo").waitFor();

    // The central unit's EEPROM reads that reached the gateway, in the decoder's order (the second
    // type-list word after the logic words it points past).
    const words = (await rig.wireLog()).filter((e) => e.side === "gateway" && e.dir === "in" && e.cmd === "23").map((e) => e.param);
    expect(words).toEqual([...range(256, 287), ...range(66, 70), ...range(288, 356), ...range(359, 363), 357, 364, 365]);

    await page.getByRole("button", { name: "Continue" }).click();
    await expect.poll(() => page.getByTestId("module-row").count()).toBe(2);
    const products = await page
      .getByTestId("module-row")
      .evaluateAll((rows) => rows.map((r) => r.querySelector("[id$='-product']")?.textContent));
    expect(products).toEqual([moduleModels["DMA-1_004"].dispName, moduleModels.IOA.dispName]);
    await expect.poll(() => windowTitle(page)).toBe("Velmora Configurator - Demo ●");
  });

  it("writes the edited project; the central unit's EEPROM then holds its encoded image", async () => {
    const { page } = app!;
    const expected = encodeConfigImage({ ...workedExample(), settings: { ...workedExample().settings, projectName: "Lobby" } });
    const defined = expected.flatMap((w, i) => (w === undefined ? [] : [i]));
    const [first, last] = [defined[0]!, defined[defined.length - 1]!];
    await rig.sim({ cmd: "set_memory", addr: "central", mem: "eeprom", param: first, values: Array(last - first + 1).fill(0) });

    await page.locator("#Name").fill("Lobby");
    // A double click asks the central unit once and writes once. The enquiries are counted as the
    // page sends them: the server's access line of the last test's enquiry may still be on its way.
    const enquiries = () => requestsSent(page, "GET", "/central/type-enquiry");
    const enquiriesBefore = await enquiries();
    const writesBefore = centralUploads();
    await page.getByRole("button", { name: /^Write to / }).dblclick();
    await page.getByText("Write to the central unit?").waitFor();
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByText("Completed").first().waitFor({ timeout: 60_000 });
    // The upload's line is logged once its streamed answer has ended, which may be after the page
    // has shown the end.
    await expect.poll(() => centralUploads() - writesBefore).toBe(1);
    expect((await enquiries()) - enquiriesBefore).toBe(1);
    // The window could not be closed while the text was written; writing leaves the project as it was.
    const closable = (await calls(page, "plugin:window|set_closable")).map((c) => c.payload.closable);
    expect(closable).toContain(false);
    await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();
    await page.getByRole("dialog").waitFor({ state: "detached" });
    expect((await calls(page, "plugin:window|set_closable")).at(-1)?.payload.closable).toBe(true);
    await expect.poll(() => windowTitle(page)).toBe("Velmora Configurator - Lobby ●");
    // Saved, the file names the central unit by the host of the gateway connection.
    await page.evaluate(() =>
      (window as unknown as { __FAKE__: { dialogAnswers: unknown[] } }).__FAKE__.dialogAnswers.push("/tmp/lobby.scp"),
    );
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await expect.poll(() => windowTitle(page)).toBe("Velmora Configurator - Lobby");
    const written = await page.evaluate(
      () => (window as unknown as { __FAKE__: { written: Record<string, string> } }).__FAKE__.written["/tmp/lobby.scp"],
    );
    expect(written).toMatch(/\bIP="127\.0\.0\.1"/);

    const { values } = (await rig.sim({ cmd: "get_memory", addr: "central", mem: "eeprom", param: first, count: last - first + 1 })) as {
      values: number[];
    };
    // The text ends by writing the watchdog word again with bit 15 set: the trigger to apply it.
    const held = (i: number) => (i === 66 ? expected[i]! | 0x8000 : expected[i]);
    expect(defined.map((i) => values[i - first])).toEqual(defined.map(held));
  });

  it("Config Reader page: reads the central unit through the real server, disconnects, and hands the project to the editor page", async () => {
    const reader = await openApp({ fake: { config: rigConfig(rig, { mode: "dev" }), files: iconFiles() }, hash: "/config-reader" });
    const { page } = reader;
    page.setDefaultTimeout(15_000);
    const path = `/net/${encodeURIComponent(rig.gateway)}`;
    try {
      // The worked example again, whatever an earlier test wrote.
      const words = Object.entries(eepromOfWorkedExample()).map(([n, w]) => [Number(n), w] as const);
      const first = Math.min(...words.map(([n]) => n));
      const values = Array<number>(Math.max(...words.map(([n]) => n)) - first + 1).fill(0);
      for (const [n, w] of words) values[n - first] = w;
      await rig.sim({ cmd: "set_memory", addr: "central", mem: "eeprom", param: first, values });
      await rig.sim({ cmd: "clear_log" });
      await page.getByLabel("Central unit IP:").fill(rig.gateway);
      await page.getByRole("button", { name: "Parse config" }).click();
      await expect.poll(() => page.locator('[data-role="header"] td').last().innerText()).toBe("Demo");
      // The page disconnects once its reads have ended.
      await expect.poll(() => requestsSent(page, "DELETE", path)).toBeGreaterThan(0);
      const asked = (await rig.wireLog()).filter((e) => e.side === "gateway" && e.dir === "in" && e.cmd === "23").map((e) => e.param);
      expect(asked.slice(0, 37)).toEqual([...range(256, 287), ...range(66, 70)]);
      expect(asked.length).toBe(new Set(asked).size);

      await page.getByRole("button", { name: "Save for Velmora Configurator" }).click();
      await expect.poll(() => page.evaluate(() => location.hash)).toBe("#/velmora-configurator");
      // The editor page asks for a connection; without one it shows the project handed over.
      await page.getByRole("dialog").getByRole("heading", { name: "Connect to VADU" }).waitFor();
      await page.keyboard.press("Escape");
      await expect.poll(() => page.getByTestId("module-row").count()).toBe(2);
      expect(await page.evaluate(() => localStorage.getItem("velmora-configurator.project"))).toBeNull();
      await expect(page.locator("#Name").inputValue()).resolves.toBe("Demo");
    } finally {
      await reader.close();
    }
  });

  it("a window without a connection reads once one is made; another model's central unit and an unanswered word end the read with their notes", async () => {
    const config = { ...windowConfigs["velmora-configurator"], vaduCon: null, extract: true };
    const editor = await openApp({ fake: { config: rigConfig(rig, config), files: iconFiles() } });
    const { page } = editor;
    page.setDefaultTimeout(15_000);
    const dialog = page.getByRole("dialog");
    const eepromReads = async () => (await rig.wireLog()).filter((e) => e.side === "gateway" && e.dir === "in" && e.cmd === "23").length;
    const readFailure = async () => {
      await page
        .getByRole("toolbar")
        .getByRole("button", { name: /^Read from / })
        .click();
      await dialog.getByRole("heading", { name: "Failed reading project:" }).waitFor();
      const notes = await dialog.getByRole("listitem").allInnerTexts();
      await dialog.getByRole("button", { name: "Close" }).click();
      await dialog.waitFor({ state: "detached" });
      return notes;
    };
    try {
      await dialog.getByRole("heading", { name: "Connect to VADU" }).waitFor();
      await rig.sim({ cmd: "clear_log" });
      await page.locator("#connect-ip-address").fill(rig.gateway);
      await dialog.getByRole("button", { name: "Connect", exact: true }).click();
      await page.getByText("Read project: Demo").waitFor();
      await dialog.getByRole("button", { name: "Cancel" }).click();
      await dialog.waitFor({ state: "detached" });
      await page.getByRole("heading", { name: "Start" }).waitFor();

      // The gateway answers the type enquiry at the central unit's address with another model's
      // text. (Swapping the simulated central unit itself would leave its type in the server's
      // 20-second cache, and what follows would then depend on the machine's speed.)
      const otherModel = (await rig.sim({
        cmd: "set_fault",
        side: "gateway",
        kind: "fields",
        command: "26",
        fields: ["DMA V3.86", "F"],
      })) as { id: number };
      await rig.sim({ cmd: "clear_log" });
      expect(await readFailure()).toEqual([`You can only read from a ${moduleModels.CTR.dispName} central unit.`]);
      expect(await eepromReads()).toBe(0);

      await rig.sim({ cmd: "clear_faults", id: otherModel.id });
      // The gateway reports the central unit's word as unanswered.
      await rig.sim({ cmd: "set_fault", side: "gateway", kind: "fields", command: "23", fields: ["0000", "T"] });
      expect(await readFailure()).toEqual(["An error occured: Silent"]);
      await page.getByRole("heading", { name: "Start" }).waitFor();
    } finally {
      await rig.sim({ cmd: "clear_faults" });
      await editor.close();
    }
  });

  it("a project that does not validate is not written; one too large for the central unit's image ends in the error dialog before anything is sent", async () => {
    // Every damper module in three fire cells: a record per fire cell, more than the image holds.
    const project = { ...workedExample(), fireCells: ensureFireCells([], 3) };
    project.modules = projectAddresses.map((a) => newModule("DMA-1_004", { ...a }, [1, 2, 3], projectT));
    // Handed over as the Config Reader page does.
    const config = { ...windowConfigs["velmora-configurator"], vaduCon: { type: "net", socketAddr: rig.gateway }, extract: false };
    const editor = await openApp({
      fake: { config: rigConfig(rig, config), files: iconFiles() },
      storage: { "velmora-configurator.project": JSON.stringify(project) },
    });
    const { page } = editor;
    page.setDefaultTimeout(15_000);
    const dialog = page.getByRole("dialog");
    const uploadsBefore = centralUploads();
    try {
      await expect.poll(() => listedModules(page), { timeout: 30_000 }).toBe(236);
      // A project that does not validate is not written: the problem shows at its field.
      await page.locator("#PIN").fill("");
      await page.getByRole("button", { name: /^Write to / }).click();
      await page.getByText("PIN code for the central unit must be present").waitFor();
      expect(await dialog.count()).toBe(0);
      await page.locator("#PIN").fill("1234");
      await page.getByRole("button", { name: /^Write to / }).click();
      await dialog.getByRole("heading", { name: "Error" }).waitFor();
      expect(await dialog.locator("p").innerText()).toMatch(/^The configuration is too large!\s+Max: 16352\s+Size: \d+/);
      await dialog.getByRole("button", { name: "Close" }).click();
      await dialog.waitFor({ state: "detached" });
      expect(centralUploads()).toBe(uploadsBefore);
      expect(await listedModules(page)).toBe(236);
    } finally {
      await editor.close();
    }
  }, 60_000);
});
