import type { Page } from "@playwright/test";
import { destroyed, iconFiles, requestClose, requestsSent, testPageUrl } from "./support/app";
import { busRequests, rigConfig, type BusRig } from "./support/bus-rig";
import { expect, test, type OpenApp } from "./support/fixtures";

// A window's road to the bus: the connect dialog and the indicator in a real window, and the
// client's polls and cfg uploads in a page of their own, against the real local server and the
// simulated bus.

const module05 = { group: 0, station: 5 };

test.use({
  bus: {
    modules: [{ addr: "00:05", model: "DMA", version: "3.86", ram: { "5": 4660 } }],
    central: { addr: "00:60", type_text: "CTR V2.12.0" },
  },
});

test.afterEach(async ({ rig }) => {
  await rig.sim({ cmd: "set_module", addr: "00:05", silent: false });
  await rig.sim({ cmd: "clear_faults" });
});

/** The page of the client alone, with a bus connection to the simulated gateway in `window.bus`. */
async function clientPage(openApp: OpenApp, rig: BusRig): Promise<Page> {
  const { page } = await openApp({ url: testPageUrl("bus-client") });
  await page.waitForFunction(() => "client" in window);
  await page.evaluate(
    ({ serverAddress, authToken, gateway }) => {
      const { VaduServerConnection, VaduBusConnection } = (window as any).client;
      (window as any).bus = new VaduBusConnection(new VaduServerConnection(serverAddress, authToken), { type: "net", socketAddr: gateway });
    },
    { serverAddress: rig.serverAddress, authToken: rig.authToken, gateway: rig.gateway },
  );
  return page;
}

const writes = async (rig: BusRig) => busRequests(await rig.wireLog(), "00:05").filter((e) => e.req === "write");

test.describe("connecting a window", () => {
  test("connects through the dialog; the indicator goes Connecting, Connected, then Error when the module falls silent", async ({
    openApp,
    rig,
  }) => {
    await rig.sim({ cmd: "set_fault", kind: "delay", addr: "00:05", match: ["type", "ext"], ms: 1500, once: true });
    const { page } = await openApp({
      fake: { config: rigConfig(rig, { mode: "configurable-dff", dffJson: { Type: "TVADUForm", Children: [] } }), files: iconFiles() },
      prepare: (page) => page.clock.install(),
    });
    const dialog = page.getByRole("dialog");
    await expect(dialog.getByRole("heading", { name: "Connect to VADU" })).toBeVisible();
    const connect = dialog.getByRole("button", { name: "Connect", exact: true });
    await expect(connect).toBeDisabled();

    await dialog.getByLabel("IP-address").fill("127.0.0.1:99999");
    await expect(dialog.getByText("*Invalid IP-address")).toBeVisible();
    await dialog.getByLabel("IP-address").fill(rig.gateway);
    await page.locator("#connect-vadu-address").fill("0");
    await page.locator("#connect-vadu-address").press("Enter");
    await page.locator("#connect-vadu-address-station").fill("5");
    await page.locator("#connect-vadu-address-station").press("Enter");
    await connect.click();
    await expect(dialog).toHaveCount(0);

    const indicator = page.getByTestId("connection-indicator");
    await expect(indicator.getByText("Connecting")).toBeVisible();
    await expect(indicator.getByText("Connected")).toBeVisible();
    await expect(indicator.getByRole("img", { name: "DMA" })).toBeVisible();
    await expect
      .poll(async () => JSON.parse((await page.evaluate(() => localStorage.getItem("PrevConnectionFormProps"))) ?? "null"))
      .toEqual({
        connectionType: "net",
        socketAddr: rig.gateway,
        baudrate: 4800,
        unitType: "module",
        vaduAddr: module05,
      });

    await rig.sim({ cmd: "set_module", addr: "00:05", silent: true });
    await page.clock.fastForward(10_000);
    await expect(indicator.getByText("Error")).toBeVisible();
    await expect(indicator.getByRole("img", { name: "unknown module" })).toBeVisible();
    const enquiries = busRequests(await rig.wireLog(), "00:05").filter((e) => e.req === "type" || e.req === "ext");
    expect(enquiries.length).toBeGreaterThanOrEqual(2);

    // The indicator opens the dialog again; the form shows the connection, its fields disabled.
    await indicator.click();
    await expect(dialog.getByLabel("IP-address")).toHaveValue(rig.gateway);
    await expect(dialog.getByLabel("IP-address")).toBeDisabled();
    await dialog.getByRole("button", { name: "Disconnect" }).click();
    await expect(dialog.getByLabel("IP-address")).toBeEnabled();
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await expect(page.getByRole("banner").getByRole("button", { name: "Connect" })).toBeVisible();
    await expect.poll(() => requestsSent(page, "DELETE", `/net/${encodeURIComponent(rig.gateway)}`)).toBe(1);
  });

  test("disconnects when the window closes", async ({ openApp, rig }) => {
    const connection = { type: "net", socketAddr: rig.gateway, vaduUnit: { module: module05 } };
    const { page } = await openApp({
      fake: { config: rigConfig(rig, { mode: "dff", dffJson: { Type: "TVADUForm", Children: [] }, connection }), files: iconFiles() },
    });
    await expect(page.getByTestId("connection-indicator").getByText("Connected")).toBeVisible();
    // A window whose connection the command line fixed: the indicator opens no dialog.
    await expect(page.getByTestId("connection-indicator")).toBeDisabled();
    await requestClose(page);
    await expect.poll(() => destroyed(page)).toBe(true);
    await expect.poll(() => requestsSent(page, "DELETE", `/net/${encodeURIComponent(rig.gateway)}`)).toBe(1);
  });
});

test.describe("the client in a page", () => {
  test("polls a shown parameter about every 251 ms", async ({ openApp, rig }) => {
    const page = await clientPage(openApp, rig);
    await rig.sim({ cmd: "clear_log" });
    await page.evaluate((unit) => {
      const w = window as any;
      w.results = [];
      w.stop = w.bus.subscribeParameter(unit, "ram", 5, (r: unknown) => w.results.push(r));
    }, module05);
    const wireReads = async () => busRequests(await rig.wireLog(), "00:05").filter((e) => e.req === "read" && e.param === 5);
    // Six reads come within 2 s at the fast interval; the slow one (10 s) would give one.
    await expect.poll(async () => (await wireReads()).length).toBeGreaterThanOrEqual(6);
    await page.evaluate(() => (window as any).stop());
    const reads = await wireReads();
    // Each read comes 251 ms after the previous answer, never sooner; a loaded machine stretches
    // gaps, so the bound above only keeps them well clear of the slow interval.
    const gaps = reads.slice(1).map((r, i) => r.t - reads[i]!.t);
    for (const gap of gaps) expect(gap).toBeGreaterThanOrEqual(0.25);
    expect(gaps.sort((a, b) => a - b)[Math.floor(gaps.length / 2)]).toBeLessThan(1.5);
    // A read still out when the poll stopped is not answered to the callback.
    await expect
      .poll(async () => ((await page.evaluate(() => (window as any).results)) as unknown[]).length)
      .toBeGreaterThanOrEqual(reads.length - 1);
    expect(await page.evaluate(() => (window as any).results[0])).toEqual({ type: "ok", value: 4660 });
  });

  const upload = (page: Page, cfg: string) =>
    page.evaluate(
      ({ unit, cfg }) => {
        const w = window as any;
        w.progress = [];
        const [, result] = w.bus.uploadCfg(unit, cfg, (p: unknown) => w.progress.push(p));
        w.result = undefined;
        result.then((r: unknown) => (w.result = r));
      },
      { unit: module05, cfg },
    );
  const result = (page: Page) => page.evaluate(() => (window as any).result);
  const progress = (page: Page) => page.evaluate(() => (window as any).progress as { progress: number; writeSuccessful: boolean }[]);

  test("uploads a cfg text with progress, then completed", async ({ openApp, rig }) => {
    const page = await clientPage(openApp, rig);
    await rig.sim({ cmd: "clear_log" });
    await upload(page, "#@raw\nR0010 0001 0002\n0003 0004 # four words\n");
    await expect.poll(() => result(page)).toBe("completed");
    expect(await progress(page)).toEqual([0.25, 0.5, 0.75, 1].map((p) => ({ progress: p, writeSuccessful: true })));
    await expect(rig.sim({ cmd: "get_memory", addr: "00:05", mem: "ram", param: 16, count: 4 })).resolves.toMatchObject({
      values: [1, 2, 3, 4],
    });
    expect((await writes(rig)).map((e) => e.param)).toEqual([16, 17, 18, 19]);

    // A text the server cannot parse is an error, not a success, and writes nothing.
    await rig.sim({ cmd: "clear_log" });
    await upload(page, "zzz");
    await expect.poll(() => result(page)).toBe("vaduServerError");
    expect(await writes(rig)).toEqual([]);
  });

  test("ends as failed when the module falls silent mid-upload, with no further write on the wire", async ({ openApp, rig }) => {
    const page = await clientPage(openApp, rig);
    await rig.sim({ cmd: "clear_log" });
    await rig.sim({ cmd: "set_fault", kind: "delay", addr: "00:05", match: "write", ms: 150 });
    await upload(page, "#@raw\nR0020 0001 0002 0003 0004 0005 0006 0007 0008");
    await expect.poll(async () => (await progress(page)).length).toBeGreaterThanOrEqual(1);
    await rig.sim({ cmd: "set_module", addr: "00:05", silent: true });
    await expect.poll(() => result(page)).toBe("silent");
    const done = (await progress(page)).length;
    expect(done).toBeLessThan(8);
    const atFailure = (await writes(rig)).length;
    // A read of the same module sent now reaches the wire after any write the upload would still
    // send; once it is there, the writes are all in the log.
    await page.evaluate((unit) => void (window as any).bus.getParameter(unit, "ram", 99), module05);
    await expect.poll(async () => busRequests(await rig.wireLog(), "00:05").some((e) => e.req === "read" && e.param === 99)).toBe(true);
    const after = await writes(rig);
    expect(after.length).toBe(atFailure);
    // The writes on the wire stop at the one that met the silence.
    expect(Math.max(...after.map((e) => e.param!))).toBeLessThanOrEqual(32 + done);
  });
});
