import { readFileSync } from "node:fs";
import path from "node:path";
import type { Page } from "@playwright/test";
import { iconFiles } from "./support/app";
import { busRequests, rigConfig, type BusRig } from "./support/bus-rig";
import { expect, test as base } from "./support/fixtures";

// A DFF form bound to a simulated module through the real local server: the tree is what the
// project's DFF reader makes of e2e/fixtures/dff/bound-fields.dff.

const tree = JSON.parse(readFileSync(path.join(process.cwd(), "e2e", "fixtures", "dff", "bound-fields.json"), "utf8"));

const words = { "1": 0x1234, "2": 0x0004, "3": 77 };

/** The form's window bound to 00:05, and the requests its page sent, as "<method> <path>". */
const test = base.extend<{ form: { page: Page; sent: string[] } }>({
  form: async ({ openApp, rig }, use) => {
    const connection = { type: "net", socketAddr: rig.gateway, vaduUnit: { module: { group: 0, station: 5 } } };
    const app = await openApp({ fake: { config: rigConfig(rig, { mode: "dff", dffJson: tree, connection }), files: iconFiles() } });
    const sent: string[] = [];
    app.page.on("request", (r) => void sent.push(`${r.method()} ${new URL(r.url()).pathname}`));
    await expect(app.page.locator('[data-type="TVADUForm"]')).toBeVisible();
    await use({ page: app.page, sent });
  },
});

test.use({ bus: { modules: [{ addr: "00:05", model: "DMA", version: "3.86", ram: words }] } });

test.afterEach(async ({ rig }) => {
  await rig.sim({ cmd: "set_module", addr: "00:05", silent: false, ram: words });
});

const unitPath = (rig: BusRig) => `/net/${encodeURIComponent(rig.gateway)}/units/00%3A05`;
const count = (sent: string[], line: string) => sent.filter((l) => l === line).length;

test.describe("the DFF form bound to a module", () => {
  test("shows the masked value, writes the deposited word, reads and writes a check box's bit", async ({ form, rig }) => {
    const { page, sent } = form;
    await expect(page.getByTestId("window-title")).toHaveText("00:05 - DFF", { useInnerText: true });
    const edit = page.locator('[data-type="TVSEdit"]').first();
    await expect(edit).toHaveValue("3");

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
    await expect(edit).toHaveValue("5");

    // Out of range: the engine's message, nothing written.
    await edit.click();
    await edit.fill("16");
    await edit.press("Enter");
    await expect.poll(() => edit.evaluate((e: HTMLInputElement) => e.validationMessage)).toBe("Value must be less than 15");
    await edit.press("Escape");

    const box = page.locator('[data-type="TVSCheckbox"] input');
    await expect(box).toBeChecked();
    expect(count(sent, `GET ${unitPath(rig)}/ram/param/2/bit/2`)).toBeGreaterThan(0);
    await box.click();
    await expect.poll(() => count(sent, `PUT ${unitPath(rig)}/ram/param/2/bit/2`)).toBe(1);
    await expect(box).not.toBeChecked();
  });

  test("reads a notebook page's fields only while it is shown; draws an unknown component as text in a placeholder", async ({
    form,
    rig,
  }) => {
    const { page, sent } = form;
    const reads3 = () => count(sent, `GET ${unitPath(rig)}/ram/param/3`);
    // The shown page's field has been read again and again: the hidden one's would have been too.
    await expect.poll(() => count(sent, `GET ${unitPath(rig)}/ram/param/1`)).toBeGreaterThan(2);
    expect(reads3()).toBe(0);
    await page.locator(".tab-button", { hasText: "Two" }).click();
    await expect(page.locator('.tab-page [data-type="TVSEdit"]')).toHaveValue("77");
    expect(reads3()).toBeGreaterThan(0);

    const placeholder = page.locator(".placeholder");
    await expect(placeholder).toHaveCount(1);
    await expect(placeholder.locator("b")).toHaveCount(0);
    await page.getByTestId("dff-log-icon").dblclick();
    await expect(page.getByTestId("dff-log").getByText(/root\.Button1\.Type invalid_union_discriminator/)).toBeVisible();
  });

  test("turns the fields to their error state while the module is silent and back when it answers", async ({ form, rig }) => {
    const { page } = form;
    const edit = page.locator('[data-type="TVSEdit"]').first();
    await expect(edit).toHaveValue("3");
    await rig.sim({ cmd: "set_module", addr: "00:05", silent: true });
    await expect(edit).toHaveCSS("background-color", "rgb(255, 0, 0)");
    await expect(edit).toHaveValue("0");
    // Each field turns on its own read's failure: the check box's may come later than the edit's.
    await expect(page.locator('[data-type="TVSCheckbox"] input')).not.toBeChecked();
    await rig.sim({ cmd: "set_module", addr: "00:05", silent: false });
    await expect(edit).toHaveValue("3");
    await expect(edit).toHaveCSS("background-color", "rgb(255, 255, 255)");
  });

  test("names the hovered field's memory, parameter and mask in the status bar", async ({ form }) => {
    const { page } = form;
    const bar = page.getByTestId("param-status-bar");
    await expect(bar).toHaveText(/MEM\s+PARAM\s+MASK/, { useInnerText: true });
    await page.locator('[data-type="TVSEdit"]').first().hover();
    await expect(bar).toHaveText(/RAM\s+0x0001\s+0x00F0/, { useInnerText: true });
    await page.locator('[data-type="TVSCheckbox"]').hover();
    await expect(bar).toHaveText(/RAM\s+0x0002\s+0x0004/, { useInnerText: true });
    await page.mouse.move(1200, 700);
    await expect(bar).toHaveText(/MEM\s+PARAM\s+MASK/, { useInnerText: true });
  });
});

test.describe("the WebDFF page", () => {
  test("shows the chosen file's form; cancelling the dialog removes it", async ({ openApp, rig }) => {
    const { page } = await openApp({
      fake: { config: rigConfig(rig, { mode: "dev" }), dffJson: { "/forms/a.dff": tree }, dialogAnswers: ["/forms/a.dff", null] },
      hash: "/web-dff",
    });
    await page.getByRole("button", { name: "Open DFF..." }).click();
    await expect(page.locator('.dff-form[data-type="TVADUForm"]')).toBeAttached();
    // The form asks for a unit at once; without one its fields read nothing.
    await expect(page.getByRole("dialog").getByRole("heading", { name: "Connect to VADU" })).toBeVisible();
    await page.keyboard.press("Escape");
    await expect(page.getByRole("dialog")).toHaveCount(0);
    await expect(page.getByTestId("window-title")).toHaveText("VADU Studio", { useInnerText: true });
    await page.getByRole("button", { name: "Open DFF..." }).click();
    await expect(page.locator(".dff-form")).toHaveCount(0);
  });
});
