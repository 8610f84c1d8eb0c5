import { iconFiles } from "./support/app";
import { rigConfig } from "./support/bus-rig";
import { windowConfigs } from "./support/configs";
import { startCutProxy, type CutProxy } from "./support/cut-proxy";
import { expect, test as base } from "./support/fixtures";

// The bus scan when the server's end of the agent socket goes away mid-walk: the page reaches
// the local server through a proxy that cuts the socket once the first states have come.

const test = base.extend<{ cutProxy: CutProxy }>({
  cutProxy: async ({ rig }, use) => {
    const proxy = await startCutProxy(rig.serverAddress);
    try {
      await use(proxy);
    } finally {
      await proxy.close();
    }
  },
});

test.use({ bus: { modules: [{ addr: "00:01", model: "DMA", version: "3.86" }] } });

test.describe("bus scan whose agent socket is lost", () => {
  test("ends in the failure step with a retry, and the retry scans again over a new socket", async ({ openApp, rig, cutProxy: proxy }) => {
    const config = { ...windowConfigs["velmora-configurator"], vaduCon: { type: "net", socketAddr: rig.gateway }, extract: false };
    const { page } = await openApp({ fake: { config: { ...rigConfig(rig, config), serverAddress: proxy.address }, files: iconFiles() } });
    const dialog = page.getByRole("dialog");
    const progress = async () => Number(await dialog.getByRole("progressbar").getAttribute("aria-valuenow"));

    await page.getByRole("button", { name: "Scan bus" }).click();
    await dialog.getByRole("button", { name: "Continue" }).click();
    await expect(dialog.getByRole("heading", { name: "Scanning for modules..." })).toBeVisible();
    await expect.poll(progress).toBeGreaterThan(0);
    expect(proxy.cutSockets()).toBe(1);

    await expect(dialog.getByRole("heading", { name: "Scan stopped" })).toBeVisible();
    await expect(dialog.getByText("The connection to the bus was lost before the scan ended.", { exact: false })).toBeVisible();
    await expect(dialog.getByRole("button")).toHaveText(["Cancel", "Retry"], { useInnerText: true });

    await dialog.getByRole("button", { name: "Retry" }).click();
    await expect(dialog.getByRole("heading", { name: "Scanning for modules..." })).toBeVisible();
    // States come again, over a socket of their own.
    await expect.poll(progress).toBeGreaterThan(0);
    expect(proxy.openSockets()).toBe(1);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await expect(dialog).toHaveCount(0);
    await expect.poll(() => proxy.openSockets()).toBe(0);
  });
});
