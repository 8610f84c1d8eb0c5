import { spawn, type ChildProcess } from "node:child_process";
import { availableParallelism } from "node:os";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { iconFiles, openApp, type OpenPage } from "./support/app";
import { rigConfig, startBusRig, type BusRig } from "./support/bus-rig";
import { windowConfigs } from "./support/configs";

// The bus scan while every core of the machine is kept busy (one busy loop per core for the
// length of the scan): the page then takes the agent's states slower than the agent publishes
// them, and the scan must still end. It takes minutes, so it is left out of the default run:
// `scripts/e2e-load` runs it (VADU_E2E_LOAD=1).

const enabled = process.env.VADU_E2E_LOAD === "1";
let rig: BusRig;
let app: OpenPage | undefined;
const hogs: ChildProcess[] = [];

beforeAll(async () => {
  if (!enabled) return;
  rig = await startBusRig({
    modules: [
      { addr: "00:05", model: "DMA", version: "3.86" },
      { addr: "00:07", model: "IOD", version: "1.02" },
    ],
    central: { addr: "00:60", model: "CTR", version: "2.12.0" },
  });
});
afterAll(async () => {
  for (const hog of hogs) hog.kill("SIGKILL");
  await app?.close();
  await rig?.close();
});

describe.runIf(enabled)("bus scan on a machine whose cores are all busy", () => {
  it("reaches the end of the walk and offers the new project", async () => {
    const config = { ...windowConfigs["velmora-configurator"], vaduCon: { type: "net", socketAddr: rig.gateway }, extract: false };
    app = await openApp({ fake: { config: rigConfig(rig, config), files: iconFiles() } });
    const { page } = app;
    page.setDefaultTimeout(30_000);
    const dialog = page.getByRole("dialog");
    await page.getByRole("button", { name: "Scan bus" }).click();
    await dialog.getByRole("button", { name: "Continue" }).click();
    await dialog.getByRole("heading", { name: "Scanning for modules..." }).waitFor();
    for (let i = 0; i < availableParallelism(); i++) {
      hogs.push(spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }));
    }
    // Only a hang is caught here: the walk ends when it ends.
    await dialog.getByRole("heading", { name: /^(Scanning done|Scan stopped|Nothing found)$/ }).waitFor({ timeout: 600_000 });
    for (const hog of hogs.splice(0)) hog.kill("SIGKILL");
    expect(await dialog.getByRole("heading").innerText()).toBe("Scanning done");
    expect(await dialog.getByTestId("module-counts").locator("summary").allInnerTexts()).toEqual(["Damper modules: 1", "I/O modules: 1"]);
    await dialog.getByRole("button", { name: "Create new project" }).waitFor();
    expect(rig.serverLog().filter((line) => line.includes("Client has not sent heartbeat"))).toEqual([]);
  }, 900_000);
});
