import { moduleModels, projectAddresses } from "../web/catalogue";
import { encodeConfigImage } from "../web/config-image/encode";
import { workedExample } from "../web/config-image/testSupport";
import { ensureFireCells, newModule } from "../web/project";
import { t as projectT } from "../web/project/testSupport";
import { calls, iconFiles, openApp, queueAnswers, requestsSent, written, type OpenPage } from "./support/app";
import { rigConfig, type BusRig } from "./support/bus-rig";
import { windowConfigs } from "./support/configs";
import { expectListed, expectTitle } from "./support/editor";
import { expect, test } from "./support/fixtures";

// The project editor reading its project from a central unit behind the simulated gateway, through
// the real local server: one parameter read per word the decoder needs. The tests run in order:
// the second writes the project that the first read, in the first one's window.

/** The worked example's image as the central unit's EEPROM; word 68 as a central unit answers it. */
function eepromOfWorkedExample(): Record<string, number> {
  const image = encodeConfigImage(workedExample());
  image[68] = 0;
  return Object.fromEntries(image.flatMap((w, i) => (w === undefined ? [] : [[String(i), w] as const])));
}

test.use({ bus: { modules: [], central: { addr: "00:60", type_text: "CTR V2.12.0", eeprom: eepromOfWorkedExample() } } });
test.describe.configure({ mode: "serial" });

/** The cfg uploads to the central unit that the server has logged. */
const centralUploads = (rig: BusRig) => rig.accessLog().filter((l) => /"POST \S*\/central\/cfg /.test(l)).length;
/** The central unit's type as the server answers it. */
const centralType = async (rig: BusRig) => {
  const reply = await fetch(`http://${rig.serverAddress}/net/${rig.gateway}/central/type-enquiry`, {
    headers: { Authorization: `Bearer ${rig.authToken}` },
  });
  return ((await reply.json()) as { data?: string }).data;
};
/** The central unit's EEPROM reads that reached the gateway, in order. */
const eepromReads = async (rig: BusRig) =>
  (await rig.wireLog()).filter((e) => e.side === "gateway" && e.dir === "in" && e.cmd === "23").map((e) => e.param);
/** Reading the whole project takes some 110 round trips to the simulated bus, one after the other. */
const readTime = { timeout: 300_000 };
const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

let editor: OpenPage | undefined;
test.afterAll(async () => {
  await editor?.close();
});

test.describe("project editor and the central unit", () => {
  test("reads exactly the decoder's words, once each and in order, and opens the project read", async ({ browser, rig }) => {
    const config = { ...windowConfigs["velmora-configurator"], vaduCon: { type: "net", socketAddr: rig.gateway }, extract: true };
    // The page's own clock, to stop the connection indicator's enquiries while the next test counts.
    editor = await openApp(browser, {
      fake: { config: rigConfig(rig, config), files: iconFiles() },
      prepare: (page) => page.clock.install(),
    });
    const { page } = editor;
    await expect(page.getByText("Read project: Demo")).toBeVisible(readTime);

    // The central unit's EEPROM reads that reached the gateway, in the decoder's order (the second
    // type-list word after the logic words it points past).
    expect(await eepromReads(rig)).toEqual([...range(256, 287), ...range(66, 70), ...range(288, 356), ...range(359, 363), 357, 364, 365]);

    await page.getByRole("button", { name: "Continue" }).click();
    await expect(page.getByTestId("module-row")).toHaveCount(2);
    await expect
      .poll(() => page.getByTestId("module-row").evaluateAll((rows) => rows.map((r) => r.querySelector("[id$='-product']")?.textContent)))
      .toEqual([moduleModels["DMA-1_004"].dispName, moduleModels.IOA.dispName]);
    // What the central unit holds: nothing unsaved until it is edited.
    await expectTitle(page, "Velmora Configurator - Demo");
  });

  test("writes the edited project; the central unit's EEPROM then holds its encoded image", async ({ rig }) => {
    const { page } = editor!;
    const expected = encodeConfigImage({ ...workedExample(), settings: { ...workedExample().settings, projectName: "Lobby" } });
    const defined = expected.flatMap((w, i) => (w === undefined ? [] : [i]));
    const [first, last] = [defined[0]!, defined[defined.length - 1]!];
    await rig.sim({ cmd: "set_memory", addr: "central", mem: "eeprom", param: first, values: Array(last - first + 1).fill(0) });

    await page.locator("#Name").fill("Lobby");
    // A double click asks the central unit once and writes once. The enquiries are counted as the
    // page sends them: the server's access line of the last test's enquiry may still be on its way.
    // The connection indicator asks the same every ten seconds of the page's clock, which stands
    // still meanwhile (the page needs no timer to write).
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    const enquiries = () => requestsSent(page, "GET", "/central/type-enquiry");
    const enquiriesBefore = await enquiries();
    const writesBefore = centralUploads(rig);
    await page.getByRole("button", { name: /^Write to / }).dblclick();
    await expect(page.getByText("Write to the central unit?")).toBeVisible();
    await page.getByRole("button", { name: "Continue" }).click();
    await expect(page.getByText("Completed").first()).toBeVisible({ timeout: 120_000 });
    // The upload's line is logged once its streamed answer has ended, which may be after the page
    // has shown the end.
    await expect.poll(() => centralUploads(rig) - writesBefore).toBe(1);
    expect((await enquiries()) - enquiriesBefore).toBe(1);
    await page.clock.resume();
    // The window could not be closed while the text was written; writing leaves the project as it was.
    const closable = async () => (await calls(page, "plugin:window|set_closable")).map((c) => c.payload.closable);
    expect(await closable()).toContain(false);
    await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();
    await expect(page.getByRole("dialog")).toHaveCount(0);
    await expect.poll(async () => (await closable()).at(-1)).toBe(true);
    await expectTitle(page, "Velmora Configurator - Lobby ●");
    // Saved, the file names the central unit by the host of the gateway connection.
    await queueAnswers(page, "/tmp/lobby.scp");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await expectTitle(page, "Velmora Configurator - Lobby");
    expect((await written(page))["/tmp/lobby.scp"]).toMatch(/\bIP="127\.0\.0\.1"/);

    const { values } = (await rig.sim({ cmd: "get_memory", addr: "central", mem: "eeprom", param: first, count: last - first + 1 })) as {
      values: number[];
    };
    // The text ends by writing the watchdog word again with bit 15 set: the trigger to apply it.
    const held = (i: number) => (i === 66 ? expected[i]! | 0x8000 : expected[i]);
    expect(defined.map((i) => values[i - first])).toEqual(defined.map(held));
  });

  test("Config Reader page: reads the central unit through the real server, disconnects, and hands the project to the editor page", async ({
    openApp,
    rig,
  }) => {
    const { page } = await openApp({ fake: { config: rigConfig(rig, { mode: "dev" }), files: iconFiles() }, hash: "/config-reader" });
    const path = `/net/${encodeURIComponent(rig.gateway)}`;
    // The worked example again, whatever an earlier test wrote.
    const words = Object.entries(eepromOfWorkedExample()).map(([n, w]) => [Number(n), w] as const);
    const first = Math.min(...words.map(([n]) => n));
    const values = Array<number>(Math.max(...words.map(([n]) => n)) - first + 1).fill(0);
    for (const [n, w] of words) values[n - first] = w;
    await rig.sim({ cmd: "set_memory", addr: "central", mem: "eeprom", param: first, values });
    await rig.sim({ cmd: "clear_log" });
    await page.getByLabel("Central unit IP:").fill(rig.gateway);
    await page.getByRole("button", { name: "Parse config" }).click();
    await expect(page.locator('[data-role="header"] td').last()).toHaveText("Demo", { useInnerText: true, ...readTime });
    // The page disconnects once its reads have ended.
    await expect.poll(() => requestsSent(page, "DELETE", path)).toBeGreaterThan(0);
    const asked = await eepromReads(rig);
    expect(asked.slice(0, 37)).toEqual([...range(256, 287), ...range(66, 70)]);
    expect(asked.length).toBe(new Set(asked).size);

    await page.getByRole("button", { name: "Save for Velmora Configurator" }).click();
    await expect.poll(() => page.evaluate(() => location.hash)).toBe("#/velmora-configurator");
    // The editor page asks for a connection; without one it shows the project handed over.
    await expect(page.getByRole("dialog").getByRole("heading", { name: "Connect to VADU" })).toBeVisible();
    await page.keyboard.press("Escape");
    await expect(page.getByTestId("module-row")).toHaveCount(2);
    await expect.poll(() => page.evaluate(() => localStorage.getItem("velmora-configurator.project"))).toBeNull();
    await expect(page.locator("#Name")).toHaveValue("Demo");
  });

  test("a window without a connection reads once one is made; another model's central unit and an unanswered word end the read with their notes", async ({
    openApp,
    rig,
  }) => {
    const config = { ...windowConfigs["velmora-configurator"], vaduCon: null, extract: true };
    const { page } = await openApp({ fake: { config: rigConfig(rig, config), files: iconFiles() } });
    const dialog = page.getByRole("dialog");
    const readFailure = async (note: string) => {
      await page
        .getByRole("toolbar")
        .getByRole("button", { name: /^Read from / })
        .click();
      await expect(dialog.getByRole("heading", { name: "Failed reading project:" })).toBeVisible();
      await expect(dialog.getByRole("listitem")).toHaveText([note], { useInnerText: true });
      await dialog.getByRole("button", { name: "Close" }).click();
      await expect(dialog).toHaveCount(0);
    };
    try {
      await expect(dialog.getByRole("heading", { name: "Connect to VADU" })).toBeVisible();
      await rig.sim({ cmd: "clear_log" });
      await page.locator("#connect-ip-address").fill(rig.gateway);
      await dialog.getByRole("button", { name: "Connect", exact: true }).click();
      await expect(page.getByText("Read project: Demo")).toBeVisible(readTime);
      await dialog.getByRole("button", { name: "Cancel" }).click();
      await expect(dialog).toHaveCount(0);
      await expect(page.getByRole("heading", { name: "Start" })).toBeVisible();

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
      await readFailure(`You can only read from a ${moduleModels.CTR.dispName} central unit.`);
      // The note came once the enquiry was answered, where a read would have begun.
      expect(await eepromReads(rig)).toEqual([]);

      await rig.sim({ cmd: "clear_faults", id: otherModel.id });
      // The server answers a type enquiry of the last quarter second from its cache: the next read
      // begins once the server answers the central unit's own type again.
      await expect.poll(() => centralType(rig), readTime).toBe("CTR V2.12.0");
      // The gateway reports the central unit's word as unanswered.
      await rig.sim({ cmd: "set_fault", side: "gateway", kind: "fields", command: "23", fields: ["0000", "T"] });
      await readFailure("An error occured: Silent");
      await expect(page.getByRole("heading", { name: "Start" })).toBeVisible();
    } finally {
      await rig.sim({ cmd: "clear_faults" });
    }
  });

  test("a project that does not validate is not written; one too large for the central unit's image ends in the error dialog before anything is sent", async ({
    openApp,
    rig,
  }) => {
    // Every damper module in three fire cells: a record per fire cell, more than the image holds.
    const project = { ...workedExample(), fireCells: ensureFireCells([], 3) };
    project.modules = projectAddresses.map((a) => newModule("DMA-1_004", { ...a }, [1, 2, 3], projectT));
    // Handed over as the Config Reader page does.
    const config = { ...windowConfigs["velmora-configurator"], vaduCon: { type: "net", socketAddr: rig.gateway }, extract: false };
    const { page } = await openApp({
      fake: { config: rigConfig(rig, config), files: iconFiles() },
      storage: { "velmora-configurator.project": JSON.stringify(project) },
    });
    const dialog = page.getByRole("dialog");
    const uploads = () => requestsSent(page, "POST", "/central/cfg");
    const uploadsLogged = centralUploads(rig);
    await expectListed(page, 236);
    // A project that does not validate is not written: the problem shows at its field.
    await page.locator("#PIN").fill("");
    await page.getByRole("button", { name: /^Write to / }).click();
    await expect(page.getByText("PIN code for the central unit must be present")).toBeVisible();
    await expect(dialog).toHaveCount(0);
    await page.locator("#PIN").fill("1234");
    await page.getByRole("button", { name: /^Write to / }).click();
    await expect(dialog.getByRole("heading", { name: "Error" })).toBeVisible();
    await expect(dialog.locator("p")).toHaveText(/^The configuration is too large!\s+Max: 16352\s+Size: \d+/, { useInnerText: true });
    await dialog.getByRole("button", { name: "Close" }).click();
    await expect(dialog).toHaveCount(0);
    // The page sends an upload as it starts it: none was started before the error showed.
    expect(await uploads()).toBe(0);
    expect(centralUploads(rig)).toBe(uploadsLogged);
    await expectListed(page, 236);
  });
});
