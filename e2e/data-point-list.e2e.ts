import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { sharedBrowser } from "./support/app";
import { buildTestPage } from "./support/page-build";
import type { StaticServer } from "./support/static-server";

// The data-point list: a module definition file becomes a map of its parameter blocks.

const definition = (dataPoints: object) => ({ ramSize: 1024, eepromSize: 512, schemaVersion: "vaduV1", dataPoints });

/** Only a 16-word text at parameter 256 (and a property the schema does not know). */
const textOnly = {
  producer: "test",
  ...definition({
    plcName: { type: "ansiString", param: { type: "multiParam", param: 256, paramLength: 16 }, vaduWritable: true, defaultValue: "" },
  }),
};

/** A read-only word at 2, a writable field and a read-only bit at 0x0123, and a text of no words. */
const mixed = definition({
  status: { type: "unsigned", param: { type: "fullParam", param: 2 }, vaduWritable: false, defaultValue: 0, unit: null },
  mode: {
    type: "enum",
    param: { type: "partialParam", param: 0x0123, bit: 8, bitLength: 4 },
    vaduWritable: true,
    defaultValue: 1,
    values: { a: 1 },
  },
  ready: { type: "bool", param: { type: "bit", param: 0x0123, bit: 0 }, vaduWritable: false, defaultValue: false },
  nothing: { type: "ansiString", param: { type: "multiParam", param: 0x0300, paramLength: 0 }, vaduWritable: true, defaultValue: "" },
});

let server: (StaticServer & { page: string }) | undefined;
const pages: { page: Page; errors: string[] }[] = [];

beforeAll(async () => {
  server = await buildTestPage("data-point-list");
});
afterAll(async () => {
  for (const { page } of pages) await page.context().close();
  await server?.close();
});

async function openPage() {
  const context = await (await sharedBrowser()).newContext({ viewport: { width: 1460, height: 800 } });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(m.text());
  });
  page.on("pageerror", (e) => errors.push(String(e)));
  pages.push({ page, errors });
  await page.goto(server!.page);
  return { page, errors };
}

async function choose(page: Page, text: string) {
  const [chooser] = await Promise.all([
    page.waitForEvent("filechooser"),
    page.getByRole("button", { name: "Select module definition" }).click(),
  ]);
  expect(await chooser.element().getAttribute("accept")).toBe(".json");
  await chooser.setFiles({ name: "definition.json", mimeType: "application/json", buffer: Buffer.from(text) });
}

const labels = (page: Page) => page.locator('[data-role="block-label"]').allTextContents();
const block = (page: Page, start: string) => page.locator(`[data-block="${start}"]`);
const stripBox = (page: Page, start: string, name: string) => block(page, start).locator(`[data-role="strip"] button[title="${name}"]`);
const params = (page: Page, start: string) => block(page, start).locator("details");
const borderColour = (page: Page, start: string, name: string) =>
  stripBox(page, start, name).evaluate((e) => getComputedStyle(e).borderTopColor);

async function box(locator: ReturnType<Page["locator"]>) {
  const b = await locator.boundingBox();
  expect(b).not.toBeNull();
  return b!;
}

describe("the datapoint list", () => {
  it("draws a 16-word text as the one box of its block, and in every row of the block's parameters", async () => {
    const { page, errors } = await openPage();
    await choose(page, JSON.stringify(textOnly));
    await expect.poll(() => labels(page)).toEqual(["$0100"]);

    const strip = await box(block(page, "$0100").locator('[data-role="strip"]'));
    const text = stripBox(page, "$0100", "plcName");
    await expect.poll(() => text.count()).toBe(1);
    expect(await text.textContent()).toBe("plcName");
    const b = await box(text);
    expect(Math.abs(b.x - strip.x)).toBeLessThan(0.5);
    expect(Math.abs(b.width - strip.width)).toBeLessThan(0.5);

    await params(page, "$0100").locator("summary").click();
    const rows = block(page, "$0100").locator("[data-param]");
    await expect.poll(() => rows.count()).toBe(16);
    expect(await rows.locator("> div > span").allTextContents()).toEqual(
      Array.from({ length: 16 }, (_, i) => "$01" + i.toString(16).toUpperCase().padStart(2, "0")),
    );
    for (let i = 0; i < 16; i++) expect(await rows.nth(i).locator('button[title="plcName"]').textContent()).toBe("plcName");
    const row = await box(rows.nth(15).locator("button"));
    const rowStrip = await box(rows.nth(15).locator("> div > div"));
    expect(Math.abs(row.width - rowStrip.width)).toBeLessThan(0.5);

    // The JSON section, closed at first, shows the definition as read: without the unknown property.
    expect(await page.locator('[data-role="json"]').count()).toBe(0);
    await page.locator("summary", { hasText: "JSON" }).click();
    const { producer: _, ...known } = textOnly;
    const json = (await page.locator('[data-role="json"]').textContent())!;
    expect(JSON.parse(json)).toEqual(known);
    expect(json).toBe(JSON.stringify(JSON.parse(json), null, 2));
    expect(errors).toEqual([]);
  });

  it("draws bits and fields where their bits lie, and selects data points into their block's section", async () => {
    const { page } = await openPage();
    await choose(page, JSON.stringify(mixed));
    // The text of no words is nowhere.
    await expect.poll(() => labels(page)).toEqual(["$0000", "$0120"]);

    const strip = await box(block(page, "$0120").locator('[data-role="strip"]'));
    const column = strip.width / 256;
    const ready = await box(stripBox(page, "$0120", "ready"));
    expect(Math.abs(ready.x - (strip.x + (16 * 3 + 15) * column))).toBeLessThan(0.5);
    expect(Math.abs(ready.width - column)).toBeLessThan(0.5);
    const mode = await box(stripBox(page, "$0120", "mode"));
    expect(Math.abs(mode.x - (strip.x + (16 * 3 + 4) * column))).toBeLessThan(0.5);
    expect(Math.abs(mode.width - 4 * column)).toBeLessThan(0.5);
    expect(await stripBox(page, "$0120", "ready").textContent()).toBe("");
    expect(await borderColour(page, "$0120", "mode")).toBe("rgb(252, 211, 77)");
    expect(await borderColour(page, "$0120", "ready")).toBe("rgb(134, 239, 172)");

    // Selecting opens the section of the block where the data point begins and shows its card.
    expect(await params(page, "$0120").getAttribute("open")).toBeNull();
    await stripBox(page, "$0120", "ready").click();
    await expect.poll(() => params(page, "$0120").getAttribute("open")).toBe("");
    expect(await params(page, "$0000").getAttribute("open")).toBeNull();
    expect(await borderColour(page, "$0120", "ready")).toBe("rgb(255, 255, 255)");
    const row = block(page, "$0120").locator('[data-param="$0123"]');
    expect(await row.locator("button").evaluateAll((bs) => bs.map((b) => b.getAttribute("title")))).toEqual(["mode", "ready"]);
    const card = row.locator('[data-card="ready"]');
    expect(await card.textContent()).toBe('readytype"bool"vaduWritablefalsedefaultValuefalse');

    await row.locator('button[title="mode"]').click();
    await expect
      .poll(() => row.locator("[data-card]").evaluateAll((cs) => cs.map((c) => c.getAttribute("data-card"))))
      .toEqual(["ready", "mode"]);

    // Closing the section deselects what begins in the block.
    await params(page, "$0120").locator("summary").click();
    await expect.poll(() => params(page, "$0120").getAttribute("open")).toBeNull();
    expect(await borderColour(page, "$0120", "ready")).toBe("rgb(134, 239, 172)");
    await params(page, "$0120").locator("summary").click();
    await expect.poll(() => row.count()).toBe(1);
    expect(await row.locator("[data-card]").count()).toBe(0);

    // A second click on a selected box deselects it.
    await stripBox(page, "$0000", "status").click();
    await expect.poll(() => block(page, "$0000").locator('[data-card="status"]').count()).toBe(1);
    await stripBox(page, "$0000", "status").click();
    await expect.poll(() => params(page, "$0000").getAttribute("open")).toBeNull();
  });

  it("clears the map for a file that does not fit and keeps what it shows for text that is not JSON", async () => {
    const { page, errors } = await openPage();
    await choose(page, JSON.stringify(mixed));
    await expect.poll(() => labels(page)).toEqual(["$0000", "$0120"]);
    await stripBox(page, "$0120", "ready").click();
    await choose(page, "{ not json");
    await page.waitForTimeout(100);
    expect(await labels(page)).toEqual(["$0000", "$0120"]);
    expect(await block(page, "$0120").locator('[data-card="ready"]').count()).toBe(1);

    // Reading a file empties the selection.
    await choose(page, JSON.stringify(textOnly));
    await expect.poll(() => labels(page)).toEqual(["$0100"]);
    expect(await page.locator("[data-card]").count()).toBe(0);

    await choose(page, JSON.stringify({ ...textOnly, schemaVersion: "vaduV2" }));
    await expect.poll(() => labels(page)).toEqual([]);
    await page.locator("summary", { hasText: "JSON" }).click();
    expect(await page.locator('[data-role="json"]').textContent()).toBe('"error"');
    expect(errors.length).toBe(1);
    expect(errors[0]).toContain("schemaVersion");

    await choose(page, "not json either");
    await page.waitForTimeout(100);
    expect(await page.locator('[data-role="json"]').textContent()).toBe('"error"');
  });
});
