import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { moduleModels } from "../src/catalogue";
import { encodeConfigImage } from "../src/config-image/encode";
import { workedExample } from "../src/config-image/testSupport";
import { iconFiles, openApp, type OpenPage } from "./support/app";
import { rigConfig, startBusRig, type BusRig } from "./support/bus-rig";
import { windowConfigs } from "./support/configs";

// The project editor reading its project from a central unit behind the simulated gateway, through
// the real local server: one parameter read per word the decoder needs.

let rig: BusRig;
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
    const products = await page.getByTestId("module-row").evaluateAll((rows) => rows.map((r) => r.querySelector("[id$='-product']")?.textContent));
    expect(products).toEqual([moduleModels["DMA-1_004"].dispName, moduleModels.IOA.dispName]);
    expect(await page.getByTestId("window-title").innerText()).toBe("Velmora Configurator - Demo ●");
  });
});
