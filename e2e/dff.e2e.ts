import { readFileSync } from "node:fs";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { iconFiles, openApp, type OpenPage } from "./support/app";
import { busRequests, rigConfig, startBusRig, type BusRig } from "./support/bus-rig";

// A DFF form bound to a simulated module through the real local server: the tree is what the
// project's DFF reader makes of e2e/fixtures/dff/bound-fields.dff.

const tree = JSON.parse(readFileSync(path.join(process.cwd(), "e2e", "fixtures", "dff", "bound-fields.json"), "utf8"));

const words = { "1": 0x1234, "2": 0x0004, "3": 77 };

let rig: BusRig;
const opened: OpenPage[] = [];

beforeAll(async () => {
  rig = await startBusRig({ modules: [{ addr: "00:05", model: "DMA", version: "3.86", ram: words }] });
});
afterAll(async () => {
  for (const app of opened) await app.close();
  await rig?.close();
});
afterEach(async () => {
  await rig.sim({ cmd: "set_module", addr: "00:05", silent: false, ram: words });
});

/** The requests the page sent, as "<method> <path>". */
let sent: string[] = [];

async function openForm(): Promise<Page> {
  const connection = { type: "net", socketAddr: rig.gateway, vaduUnit: { module: { group: 0, station: 5 } } };
  const app = await openApp({ fake: { config: rigConfig(rig, { mode: "dff", dffJson: tree, connection }), files: iconFiles() } });
  opened.push(app);
  sent = [];
  app.page.on("request", (r) => void sent.push(`${r.method()} ${new URL(r.url()).pathname}`));
  await app.page.locator('[data-type="TVADUForm"]').waitFor();
  return app.page;
}

const unitPath = () => `/net/${encodeURIComponent(rig.gateway)}/units/00%3A05`;
const requested = (line: string) => sent.filter((l) => l === line).length;

describe("the DFF form bound to a module", () => {
  it("shows the masked value, writes the deposited word, reads and writes a check box's bit", async () => {
    const page = await openForm();
    await expect(page.getByTestId("window-title").innerText()).resolves.toBe("00:05 - DFF");
    const edit = page.locator('[data-type="TVSEdit"]').first();
    await expect.poll(() => edit.inputValue()).toBe("3");

    await rig.sim({ cmd: "clear_log" });
    await edit.click();
    await edit.fill("5");
    await edit.press("Enter");
    await expect
      .poll(async () =>
        busRequests(await rig.wireLog(), "00:05")
          .filter((e) => e.req === "write")
          .map((e) => [e.param, e.value]),
      )
      .toEqual([[1, 0x1254]]);
    await expect.poll(() => edit.inputValue()).toBe("5");

    // Out of range: the engine's message, nothing written.
    await edit.click();
    await edit.fill("16");
    await edit.press("Enter");
    await expect(edit.evaluate((e: HTMLInputElement) => e.validationMessage)).resolves.toBe("Value must be less than 15");
    await edit.press("Escape");

    const box = page.locator('[data-type="TVSCheckbox"] input');
    await expect.poll(() => box.isChecked()).toBe(true);
    expect(requested(`GET ${unitPath()}/ram/param/2/bit/2`)).toBeGreaterThan(0);
    await box.click();
    await expect.poll(() => requested(`PUT ${unitPath()}/ram/param/2/bit/2`)).toBe(1);
    await expect.poll(() => box.isChecked()).toBe(false);
  });

  it("reads a notebook page's fields only while it is shown; draws an unknown component as text in a placeholder", async () => {
    const page = await openForm();
    const reads3 = () => requested(`GET ${unitPath()}/ram/param/3`);
    await expect.poll(() => requested(`GET ${unitPath()}/ram/param/1`)).toBeGreaterThan(2);
    expect(reads3()).toBe(0);
    await page.locator(".tab-button", { hasText: "Two" }).click();
    await expect.poll(() => page.locator('.tab-page [data-type="TVSEdit"]').inputValue()).toBe("77");
    expect(reads3()).toBeGreaterThan(0);

    const placeholder = page.locator(".placeholder");
    await expect(placeholder.count()).resolves.toBe(1);
    expect(await placeholder.locator("b").count()).toBe(0);
    await page.getByTestId("dff-log-icon").dblclick();
    await page
      .getByTestId("dff-log")
      .getByText(/root\.Button1\.Type invalid_union_discriminator/)
      .waitFor();
  });

  it("turns the fields to their error state while the module is silent and back when it answers", async () => {
    const page = await openForm();
    const edit = page.locator('[data-type="TVSEdit"]').first();
    await expect.poll(() => edit.inputValue()).toBe("3");
    await rig.sim({ cmd: "set_module", addr: "00:05", silent: true });
    await expect.poll(() => edit.evaluate((e) => getComputedStyle(e).backgroundColor), { timeout: 15_000 }).toBe("rgb(255, 0, 0)");
    await expect.poll(() => edit.inputValue()).toBe("0");
    // Each field turns on its own read's failure: the check box's may come later than the edit's.
    await expect.poll(() => page.locator('[data-type="TVSCheckbox"] input').isChecked(), { timeout: 15_000 }).toBe(false);
    await rig.sim({ cmd: "set_module", addr: "00:05", silent: false });
    await expect.poll(() => edit.inputValue(), { timeout: 15_000 }).toBe("3");
    await expect(edit.evaluate((e) => getComputedStyle(e).backgroundColor)).resolves.toBe("rgb(255, 255, 255)");
  });

  it("names the hovered field's memory, parameter and mask in the status bar", async () => {
    const page = await openForm();
    const bar = page.getByTestId("param-status-bar");
    await expect(bar.innerText()).resolves.toMatch(/MEM\s+PARAM\s+MASK/);
    await page.locator('[data-type="TVSEdit"]').first().hover();
    await expect.poll(() => bar.innerText()).toMatch(/RAM\s+0x0001\s+0x00F0/);
    await page.locator('[data-type="TVSCheckbox"]').hover();
    await expect.poll(() => bar.innerText()).toMatch(/RAM\s+0x0002\s+0x0004/);
    await page.mouse.move(1200, 700);
    await expect.poll(() => bar.innerText()).toMatch(/MEM\s+PARAM\s+MASK/);
  });
});

describe("the WebDFF page", () => {
  it("shows the chosen file's form; cancelling the dialog removes it", async () => {
    const app = await openApp({
      fake: { config: rigConfig(rig, { mode: "dev" }), dffJson: { "/forms/a.dff": tree }, dialogAnswers: ["/forms/a.dff", null] },
      hash: "/web-dff",
    });
    opened.push(app);
    const { page } = app;
    await page.getByRole("button", { name: "Open DFF..." }).click();
    await page.locator('.dff-form[data-type="TVADUForm"]').waitFor({ state: "attached" });
    // The form asks for a unit at once; without one its fields read nothing.
    await page.getByRole("dialog").getByRole("heading", { name: "Connect to VADU" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await expect(page.getByTestId("window-title").innerText()).resolves.toBe("VADU Studio");
    await page.getByRole("button", { name: "Open DFF..." }).click();
    await page.locator(".dff-form").waitFor({ state: "detached" });
  });
});
