import { moduleModels } from "../web/catalogue";
import { iconFiles } from "./support/app";
import { rigConfig } from "./support/bus-rig";
import { windowConfigs } from "./support/configs";
import { byId, expectTitle, shownModules } from "./support/editor";
import { expect, test } from "./support/fixtures";

// The project editor's bus scan over the agent of the real local server, walking the simulated
// bus behind the gateway: a damper module, an I/O module, a gateway module of a model the editor
// does not know, and the central unit at its own address.

test.use({
  bus: {
    modules: [
      { addr: "00:01", model: "DMA", version: "3.86", variant: 1, option: 108 },
      { addr: "00:02", model: "IOB", version: "2.0.1", variant: 3, option: 7 },
      { addr: "00:03", model: "GTW", version: "1.0", variant: 0, option: 5 },
    ],
    central: { addr: "00:60", type_text: "CTR V2.12.0" },
  },
});

const WebSocketClosed = 3;

test.describe("bus scan", () => {
  test("counts the known modules, lists the unknown one, and creates a never-saved project of the known ones", async ({ openApp, rig }) => {
    const config = { ...windowConfigs["velmora-configurator"], vaduCon: { type: "net", socketAddr: rig.gateway }, extract: false };
    const { page } = await openApp({
      fake: { config: rigConfig(rig, config), files: iconFiles() },
      // Every agent socket the page opens, to see that the dialog gives its subscription back.
      prepare: (page) =>
        page.addInitScript(() => {
          const sockets: WebSocket[] = [];
          const Native = window.WebSocket;
          window.WebSocket = class extends Native {
            constructor(url: string | URL, protocols?: string | string[]) {
              super(url, protocols);
              sockets.push(this);
            }
          };
          Object.assign(window, { agentSockets: () => sockets.map((s) => [String(s.url), s.readyState]) });
        }),
    });
    const sockets = () => page.evaluate(() => (window as unknown as { agentSockets: () => [string, number][] }).agentSockets());

    await page.getByRole("button", { name: "Scan bus" }).click();
    const dialog = page.getByRole("dialog");
    await expect(dialog.getByRole("heading", { name: "Scan for modules" })).toBeVisible();
    await dialog.getByRole("button", { name: "Continue" }).click();
    await expect(dialog.getByRole("heading", { name: "Scanning for modules..." })).toBeVisible();
    // The bar's values as the agent's states arrive: the entries so far against 252 addresses.
    await dialog.getByRole("progressbar").evaluate((bar) => {
      const seen: number[] = [];
      Object.assign(window, { scanProgress: seen });
      const record = () => seen.push(Number(bar.getAttribute("aria-valuenow")));
      record();
      new MutationObserver(record).observe(bar, { attributes: true, attributeFilter: ["aria-valuenow"] });
    });
    // The agent's walk of 252 addresses takes 13 to 30 s on two cores, longer while they are shared.
    await expect(dialog.getByRole("heading", { name: "Scanning done" })).toBeVisible({ timeout: 300_000 });
    const progress = (await page.evaluate(() => (window as unknown as { scanProgress: number[] }).scanProgress)).map((p) =>
      Math.round(p * 252),
    );
    expect(progress).toEqual([...progress].sort((a, b) => a - b));
    expect(progress.some((entries) => entries > 0 && entries < 252)).toBe(true);

    const counts = dialog.getByTestId("module-counts");
    await expect(counts.locator("summary")).toHaveText(["Damper modules: 1", "I/O modules: 1"], { useInnerText: true });
    await expect
      .poll(() => counts.locator("li").allInnerTexts())
      .toEqual([`${moduleModels["DMA-1_004"].dispName}\n1`, `${moduleModels.IOB.dispName}\n1`]);
    // The central unit at 00:60 is neither a module nor unknown.
    await expect(dialog.getByTestId("unknown-modules").locator("li")).toHaveText(["GTW-0_005: 1"], { useInnerText: true });
    const [agent] = await sockets();
    expect(agent).toEqual([`ws://${rig.serverAddress}/net/${encodeURIComponent(rig.gateway)}/agent`, expect.any(Number)]);

    await dialog.getByRole("button", { name: "Create new project" }).click();
    await expect(dialog).toHaveCount(0);
    await expect(page.getByTestId("module-row")).toHaveCount(2);
    await expect
      .poll(async () => (await shownModules(page)).map((m) => [m.address, m.product]))
      .toEqual([
        ["00:01", moduleModels["DMA-1_004"].dispName],
        ["00:02", moduleModels.IOB.dispName],
      ]);
    const [damper] = await shownModules(page);
    // The damper module is in fire cell 1.
    await expect(byId(page, `${damper!.id}-fire-cells`)).toHaveValue("1");
    await expectTitle(page, "Velmora Configurator - Unnamed project ●");
    // No listener is left: the client closed the agent's socket.
    await expect.poll(async () => (await sockets()).map(([, state]) => state)).toEqual([WebSocketClosed]);
  });
});
