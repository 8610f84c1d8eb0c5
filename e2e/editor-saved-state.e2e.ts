import { readFileSync } from "node:fs";
import type { Page } from "@playwright/test";
import { encodeConfigImage } from "../web/config-image/encode";
import { workedExample } from "../web/config-image/testSupport";
import { calls, destroyed, iconFiles, queueAnswers, requestClose, written } from "./support/app";
import { rigConfig, type BusRig } from "./support/bus-rig";
import { windowConfigs } from "./support/configs";
import { expectTitle } from "./support/editor";
import { expect, test } from "./support/fixtures";

// Whether the project editor counts its project as unsaved, through the real local server and a
// simulated central unit: a project as it came (from the window's file, from the central unit, or
// just saved) carries no unsaved mark, and closing the window then asks nothing.

/** The worked example's image as the central unit's EEPROM; word 68 as a central unit answers it. */
function eepromOfWorkedExample(): Record<string, number> {
  const image = encodeConfigImage(workedExample());
  image[68] = 0;
  return Object.fromEntries(image.flatMap((w, i) => (w === undefined ? [] : [[String(i), w] as const])));
}

test.use({ bus: { modules: [], central: { addr: "00:60", type_text: "CTR V2.12.0", eeprom: eepromOfWorkedExample() } } });

/** Reading the whole project takes some 110 round trips to the simulated bus, one after the other. */
const readTime = { timeout: 300_000 };
const sample = readFileSync("web/project/testdata/small.scp", "utf8");

const editorConfig = (rig: BusRig, fields: { scp?: string; extract?: boolean }) =>
  rigConfig(rig, {
    ...windowConfigs["velmora-configurator"],
    vaduCon: { type: "net", socketAddr: rig.gateway },
    scp: fields.scp ?? null,
    extract: fields.extract ?? false,
  });

/** Asks the window to close: it closes without a question. */
async function closesWithoutAsking(page: Page) {
  await requestClose(page);
  await expect.poll(() => destroyed(page)).toBe(true);
  expect(await calls(page, "plugin:dialog|message")).toEqual([]);
}

/** Reads the project from the central unit and opens it with Continue. */
async function readAndContinue(page: Page) {
  await expect(page.getByText("Read project: Demo")).toBeVisible(readTime);
  await page.getByRole("dialog").getByRole("button", { name: "Continue" }).click();
  await expect(page.getByRole("dialog")).toHaveCount(0);
  await expect(page.getByTestId("module-row")).toHaveCount(2);
}

test.describe("project editor's saved state", () => {
  test("a window opened with a file shows it unchanged: no unsaved mark, Save off, and closing asks nothing", async ({ openApp, rig }) => {
    const { page } = await openApp({ fake: { config: editorConfig(rig, { scp: sample }), files: iconFiles() } });
    await expect(page.getByTestId("module-row")).toHaveCount(3);
    await expectTitle(page, "Velmora Configurator - Hotel & Spa <1>");
    await expect(page.getByRole("button", { name: "Save", exact: true })).toBeDisabled();
    await expect(page.getByRole("button", { name: "Save as", exact: true })).toBeEnabled();
    await closesWithoutAsking(page);
  });

  test("a project read from the central unit is unchanged until edited; saved, it is clean again", async ({ openApp, rig }) => {
    const { page } = await openApp({ fake: { config: editorConfig(rig, { extract: true }), files: iconFiles() } });
    await readAndContinue(page);
    await expectTitle(page, "Velmora Configurator - Demo");

    await page.locator("#Name").fill("Lobby");
    await expectTitle(page, "Velmora Configurator - Lobby ●");
    // Never saved to a file: Save asks where.
    await queueAnswers(page, "/tmp/lobby.scp");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await expectTitle(page, "Velmora Configurator - Lobby");
    expect((await written(page))["/tmp/lobby.scp"]).toContain('Name="Lobby"');
    expect(await calls(page, "plugin:dialog|save")).toHaveLength(1);
    await closesWithoutAsking(page);
  });

  test("a window's file, then a read from the central unit over it, then a save: clean after each", async ({ openApp, rig }) => {
    const { page } = await openApp({ fake: { config: editorConfig(rig, { scp: sample }), files: iconFiles() } });
    await expectTitle(page, "Velmora Configurator - Hotel & Spa <1>");
    // Nothing to lose: the read starts without asking.
    await page
      .getByRole("toolbar")
      .getByRole("button", { name: /^Read from / })
      .click();
    await readAndContinue(page);
    expect(await calls(page, "plugin:dialog|message")).toEqual([]);
    await expectTitle(page, "Velmora Configurator - Demo");

    await queueAnswers(page, "/tmp/demo.scp");
    await page.getByRole("button", { name: "Save as", exact: true }).click();
    await expect.poll(async () => (await written(page))["/tmp/demo.scp"]).toContain('Name="Demo"');
    await expectTitle(page, "Velmora Configurator - Demo");
    await expect(page.getByRole("button", { name: "Save", exact: true })).toBeDisabled();
    await closesWithoutAsking(page);
  });
});
