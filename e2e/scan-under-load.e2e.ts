import { spawn, type ChildProcess } from "node:child_process";
import { availableParallelism } from "node:os";
import { iconFiles } from "./support/app";
import { rigConfig } from "./support/bus-rig";
import { windowConfigs } from "./support/configs";
import { expect, test } from "./support/fixtures";

// The bus scan while every core of the machine is kept busy (one busy loop per core for the
// length of the scan): the page then takes the agent's states slower than the agent publishes
// them, and the scan must still end. It takes minutes, so it is left out of the default run:
// `scripts/e2e-load` runs it (VADU_E2E_LOAD=1).

test.skip(process.env.VADU_E2E_LOAD !== "1", "left out of the default run: scripts/e2e-load runs it");

test.use({
  bus: {
    modules: [
      { addr: "00:05", model: "DMA", version: "3.86" },
      { addr: "00:07", model: "IOD", version: "1.02" },
    ],
    central: { addr: "00:60", model: "CTR", version: "2.12.0" },
  },
});

test.describe("bus scan on a machine whose cores are all busy", () => {
  test("reaches the end of the walk and offers the new project", async ({ openApp, rig }) => {
    // Only a hang is caught here: the walk ends when it ends.
    test.setTimeout(900_000);
    const config = { ...windowConfigs["velmora-configurator"], vaduCon: { type: "net", socketAddr: rig.gateway }, extract: false };
    const { page } = await openApp({ fake: { config: rigConfig(rig, config), files: iconFiles() } });
    const dialog = page.getByRole("dialog");
    await page.getByRole("button", { name: "Scan bus" }).click();
    await dialog.getByRole("button", { name: "Continue" }).click();
    await expect(dialog.getByRole("heading", { name: "Scanning for modules..." })).toBeVisible();
    const hogs: ChildProcess[] = [];
    try {
      for (let i = 0; i < availableParallelism(); i++) {
        hogs.push(spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }));
      }
      await expect(dialog.getByRole("heading", { name: /^(Scanning done|Scan stopped|Scan incomplete|Nothing found)$/ })).toBeVisible({
        timeout: 600_000,
      });
    } finally {
      for (const hog of hogs) hog.kill("SIGKILL");
    }
    await expect(dialog.getByRole("heading")).toHaveText("Scanning done", { useInnerText: true });
    await expect(dialog.getByTestId("module-counts").locator("summary")).toHaveText(["Damper modules: 1", "I/O modules: 1"], {
      useInnerText: true,
    });
    await expect(dialog.getByRole("button", { name: "Create new project" })).toBeVisible();
    expect(rig.serverLog().filter((line) => line.includes("Client has not sent heartbeat"))).toEqual([]);
  });
});
