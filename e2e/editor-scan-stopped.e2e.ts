import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { iconFiles, openApp, type OpenPage } from "./support/app";
import { rigConfig, startBusRig, type BusRig } from "./support/bus-rig";
import { windowConfigs } from "./support/configs";
import { startCutProxy, type CutProxy } from "./support/cut-proxy";

// The bus scan when the server's end of the agent socket goes away mid-walk: the page reaches
// the local server through a proxy that cuts the socket once the first states have come.

let rig: BusRig;
let proxy: CutProxy;
let app: OpenPage | undefined;

beforeAll(async () => {
  rig = await startBusRig({ modules: [{ addr: "00:01", model: "DMA", version: "3.86" }] });
  proxy = await startCutProxy(rig.serverAddress);
});
afterAll(async () => {
  await app?.close();
  await proxy?.close();
  await rig?.close();
});

describe("bus scan whose agent socket is lost", () => {
  it("ends in the failure step with a retry, and the retry scans again over a new socket", async () => {
    const config = { ...windowConfigs["velmora-configurator"], vaduCon: { type: "net", socketAddr: rig.gateway }, extract: false };
    app = await openApp({ fake: { config: { ...rigConfig(rig, config), serverAddress: proxy.address }, files: iconFiles() } });
    const { page } = app;
    page.setDefaultTimeout(10_000);
    const dialog = page.getByRole("dialog");
    const progress = async () => Number(await dialog.getByRole("progressbar").getAttribute("aria-valuenow"));

    await page.getByRole("button", { name: "Scan bus" }).click();
    await dialog.getByRole("button", { name: "Continue" }).click();
    await dialog.getByRole("heading", { name: "Scanning for modules..." }).waitFor();
    await expect.poll(progress, { timeout: 30_000 }).toBeGreaterThan(0);
    expect(proxy.cutSockets()).toBe(1);

    await dialog.getByRole("heading", { name: "Scan stopped" }).waitFor();
    await dialog.getByText("The connection to the bus was lost before the scan ended.", { exact: false }).waitFor();
    expect(await dialog.getByRole("button").allInnerTexts()).toEqual(["Cancel", "Retry"]);

    await dialog.getByRole("button", { name: "Retry" }).click();
    await dialog.getByRole("heading", { name: "Scanning for modules..." }).waitFor();
    // States come again, over a socket of their own.
    await expect.poll(progress, { timeout: 30_000 }).toBeGreaterThan(0);
    expect(proxy.openSockets()).toBe(1);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    await expect.poll(() => proxy.openSockets()).toBe(0);
  }, 90_000);
});
