import { moduleModels } from "../web/catalogue";
import { iconFiles } from "./support/app";
import { rigConfig } from "./support/bus-rig";
import { windowConfigs } from "./support/configs";
import { expect, test } from "./support/fixtures";

// The bus scan when the gateway goes away in the middle of the agent's walk and comes back: the
// simulated gateway resets every connection at its next request for a while, so that the agent's
// enquiries of those addresses fail with a network error instead of finding the bus silent.

test.use({
  bus: {
    modules: [
      { addr: "00:01", model: "DMA", version: "3.86", variant: 1, option: 108 },
      { addr: "00:02", model: "IOB", version: "2.0.1", variant: 3, option: 7 },
    ],
    central: { addr: "00:60", type_text: "CTR V2.12.0" },
  },
});

/** What the server answers for an enquiry whose gateway connection is reset, with a count. */
const lostGateway = /^(Central unit unreachable|Network error): \d+$/;
/** The agent's walk of 252 addresses takes 13 to 30 s on two cores, longer while they are shared. */
const walkTime = { timeout: 300_000 };

test.describe("bus scan with the gateway lost for a while", () => {
  test("says how many addresses could not be scanned and why, never 'Scanning done', and a retry scans them again", async ({
    openApp,
    rig,
  }) => {
    const config = { ...windowConfigs["velmora-configurator"], vaduCon: { type: "net", socketAddr: rig.gateway }, extract: false };
    const { page } = await openApp({ fake: { config: rigConfig(rig, config), files: iconFiles() } });
    const dialog = page.getByRole("dialog");
    const entries = async () => Math.round(Number(await dialog.getByRole("progressbar").getAttribute("aria-valuenow")) * 252);
    const unscanned = dialog.getByTestId("unscanned");

    await page.getByRole("button", { name: "Scan bus" }).click();
    await dialog.getByRole("button", { name: "Continue" }).click();
    await expect(dialog.getByRole("heading", { name: "Scanning for modules..." })).toBeVisible();
    // Both modules have been asked before the gateway goes.
    await expect.poll(entries, walkTime).toBeGreaterThanOrEqual(3);
    try {
      await rig.sim({ cmd: "set_fault", side: "gateway", kind: "reset", after: 0 });
      // The scan says so while it goes on.
      await expect(unscanned.getByText(/^Addresses that could not be scanned so far: ([5-9]|\d\d+)$/)).toBeVisible(walkTime);
      await expect(unscanned.getByRole("listitem").first()).toHaveText(lostGateway, { useInnerText: true });
    } finally {
      await rig.sim({ cmd: "clear_faults" });
    }

    await expect(dialog.getByRole("heading", { name: "Scan incomplete" })).toBeVisible(walkTime);
    await expect(dialog.getByRole("heading", { name: "Scanning done" })).toHaveCount(0);
    const said = (await unscanned.locator("p").innerText()).match(/^Addresses that could not be scanned: (\d+)\. Modules at these/);
    expect(said).not.toBeNull();
    const lost = Number(said![1]);
    expect(lost).toBeGreaterThanOrEqual(5);
    // Why, with a count per reason that add up to the addresses.
    const reasons = await unscanned.getByRole("listitem").allInnerTexts();
    for (const reason of reasons) expect(reason).toMatch(lostGateway);
    expect(reasons.reduce((sum, r) => sum + Number(r.replace(/.*: /, "")), 0)).toBe(lost);
    // What was found before the gateway went is shown and can still be taken.
    await expect(dialog.getByTestId("module-counts").locator("summary")).toHaveText(["Damper modules: 1", "I/O modules: 1"], {
      useInnerText: true,
    });
    await expect(dialog.getByRole("button")).toHaveText(["Cancel", "Retry", "Create new project"], { useInnerText: true });

    // Tried again with the gateway back: the addresses are asked again and the scan is complete.
    await dialog.getByRole("button", { name: "Retry" }).click();
    await expect(dialog.getByRole("heading", { name: "Scanning for modules..." })).toBeVisible();
    await expect(dialog.getByRole("heading", { name: "Scanning done" })).toBeVisible(walkTime);
    await expect(unscanned).toHaveCount(0);
    await expect
      .poll(() => dialog.getByTestId("module-counts").locator("li").allInnerTexts())
      .toEqual([`${moduleModels["DMA-1_004"].dispName}\n1`, `${moduleModels.IOB.dispName}\n1`]);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await expect(dialog).toHaveCount(0);
  });
});
