import type { Locator, Page } from "@playwright/test";
import { testPageUrl, type OpenPage } from "./support/app";
import { exactly, expect, test as base } from "./support/fixtures";

// The data-point list: a module definition file becomes a map of its parameter blocks.

const test = base.extend<{ list: OpenPage }>({
  list: async ({ openApp }, use) => {
    await use(await openApp({ url: testPageUrl("data-point-list") }));
  },
});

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

async function choose(page: Page, text: string) {
  const [chooser] = await Promise.all([
    page.waitForEvent("filechooser"),
    page.getByRole("button", { name: "Select module definition" }).click(),
  ]);
  expect(await chooser.element().getAttribute("accept")).toBe(".json");
  await chooser.setFiles({ name: "definition.json", mimeType: "application/json", buffer: Buffer.from(text) });
}

/** Chooses a file that the page is to leave as it was; returns once any change it made would show. */
async function chooseIgnored(page: Page, text: string) {
  const filesRead = () => page.evaluate(() => (window as unknown as { filesRead: number }).filesRead);
  const before = await filesRead();
  await choose(page, text);
  await expect.poll(filesRead).toBe(before + 1);
  const tick = page.locator('[data-role="tick"]');
  const count = Number(await tick.textContent());
  await page.evaluate(() => (window as unknown as { tick(): void }).tick());
  await expect(tick).toHaveText(String(count + 1));
}

const labels = (page: Page) => page.locator('[data-role="block-label"]');
const block = (page: Page, start: string) => page.locator(`[data-block="${start}"]`);
const stripBox = (page: Page, start: string, name: string) => block(page, start).locator(`[data-role="strip"] button[title="${name}"]`);
const params = (page: Page, start: string) => block(page, start).locator("details");
const expectBorder = (page: Page, start: string, name: string, colour: string) =>
  expect(stripBox(page, start, name)).toHaveCSS("border-top-color", colour);

async function box(locator: Locator) {
  const b = await locator.boundingBox();
  expect(b).not.toBeNull();
  return b!;
}

test.describe("the datapoint list", () => {
  test("draws a 16-word text as the one box of its block, and in every row of the block's parameters", async ({ list }) => {
    const { page, consoleErrors } = list;
    await choose(page, JSON.stringify(textOnly));
    await expect(labels(page)).toHaveText(["$0100"]);

    const text = stripBox(page, "$0100", "plcName");
    await expect(text).toHaveCount(1);
    await expect(text).toHaveText(exactly("plcName"));
    await expect(async () => {
      const strip = await box(block(page, "$0100").locator('[data-role="strip"]'));
      const b = await box(text);
      expect(Math.abs(b.x - strip.x)).toBeLessThan(0.5);
      expect(Math.abs(b.width - strip.width)).toBeLessThan(0.5);
    }).toPass();

    await params(page, "$0100").locator("summary").click();
    const rows = block(page, "$0100").locator("[data-param]");
    await expect(rows).toHaveCount(16);
    await expect(rows.locator("> div > span")).toHaveText(
      Array.from({ length: 16 }, (_, i) => exactly("$01" + i.toString(16).toUpperCase().padStart(2, "0"))),
    );
    for (let i = 0; i < 16; i++) await expect(rows.nth(i).locator('button[title="plcName"]')).toHaveText(exactly("plcName"));
    await expect(async () => {
      const row = await box(rows.nth(15).locator("button"));
      const rowStrip = await box(rows.nth(15).locator("> div > div"));
      expect(Math.abs(row.width - rowStrip.width)).toBeLessThan(0.5);
    }).toPass();

    // The JSON section, closed at first, shows the definition as read: without the unknown property.
    await expect(page.locator('[data-role="json"]')).toHaveCount(0);
    await page.locator("summary", { hasText: "JSON" }).click();
    const { producer: _, ...known } = textOnly;
    await expect(async () => {
      const json = (await page.locator('[data-role="json"]').textContent())!;
      expect(JSON.parse(json)).toEqual(known);
      expect(json).toBe(JSON.stringify(JSON.parse(json), null, 2));
    }).toPass();
    expect(consoleErrors).toEqual([]);
  });

  test("draws bits and fields where their bits lie, and selects data points into their block's section", async ({ list }) => {
    const { page } = list;
    await choose(page, JSON.stringify(mixed));
    // The text of no words is nowhere.
    await expect(labels(page)).toHaveText(["$0000", "$0120"]);

    await expect(async () => {
      const strip = await box(block(page, "$0120").locator('[data-role="strip"]'));
      const column = strip.width / 256;
      const ready = await box(stripBox(page, "$0120", "ready"));
      expect(Math.abs(ready.x - (strip.x + (16 * 3 + 15) * column))).toBeLessThan(0.5);
      expect(Math.abs(ready.width - column)).toBeLessThan(0.5);
      const mode = await box(stripBox(page, "$0120", "mode"));
      expect(Math.abs(mode.x - (strip.x + (16 * 3 + 4) * column))).toBeLessThan(0.5);
      expect(Math.abs(mode.width - 4 * column)).toBeLessThan(0.5);
    }).toPass();
    await expect(stripBox(page, "$0120", "ready")).toHaveText(exactly(""));
    await expectBorder(page, "$0120", "mode", "rgb(252, 211, 77)");
    await expectBorder(page, "$0120", "ready", "rgb(134, 239, 172)");

    // Selecting opens the section of the block where the data point begins and shows its card.
    await expect(params(page, "$0120")).not.toHaveAttribute("open");
    await stripBox(page, "$0120", "ready").click();
    await expect(params(page, "$0120")).toHaveAttribute("open", "");
    await expect(params(page, "$0000")).not.toHaveAttribute("open");
    await expectBorder(page, "$0120", "ready", "rgb(255, 255, 255)");
    const row = block(page, "$0120").locator('[data-param="$0123"]');
    await expect.poll(() => row.locator("button").evaluateAll((bs) => bs.map((b) => b.getAttribute("title")))).toEqual(["mode", "ready"]);
    await expect(row.locator('[data-card="ready"]')).toHaveText(exactly('readytype"bool"vaduWritablefalsedefaultValuefalse'));

    await row.locator('button[title="mode"]').click();
    await expect
      .poll(() => row.locator("[data-card]").evaluateAll((cs) => cs.map((c) => c.getAttribute("data-card"))))
      .toEqual(["ready", "mode"]);

    // Closing the section deselects what begins in the block.
    await params(page, "$0120").locator("summary").click();
    await expect(params(page, "$0120")).not.toHaveAttribute("open");
    await expectBorder(page, "$0120", "ready", "rgb(134, 239, 172)");
    await params(page, "$0120").locator("summary").click();
    await expect(row).toHaveCount(1);
    await expect(row.locator("[data-card]")).toHaveCount(0);

    // A second click on a selected box deselects it.
    await stripBox(page, "$0000", "status").click();
    await expect(block(page, "$0000").locator('[data-card="status"]')).toHaveCount(1);
    await stripBox(page, "$0000", "status").click();
    await expect(params(page, "$0000")).not.toHaveAttribute("open");
  });

  test("clears the map for a file that does not fit and keeps what it shows for text that is not JSON", async ({ list }) => {
    const { page, consoleErrors } = list;
    await choose(page, JSON.stringify(mixed));
    await expect(labels(page)).toHaveText(["$0000", "$0120"]);
    await stripBox(page, "$0120", "ready").click();
    await expect(block(page, "$0120").locator('[data-card="ready"]')).toHaveCount(1);
    await chooseIgnored(page, "{ not json");
    await expect(labels(page)).toHaveText(["$0000", "$0120"]);
    await expect(block(page, "$0120").locator('[data-card="ready"]')).toHaveCount(1);

    // Reading a file empties the selection.
    await choose(page, JSON.stringify(textOnly));
    await expect(labels(page)).toHaveText(["$0100"]);
    await expect(page.locator("[data-card]")).toHaveCount(0);

    await choose(page, JSON.stringify({ ...textOnly, schemaVersion: "vaduV2" }));
    await expect(labels(page)).toHaveCount(0);
    await page.locator("summary", { hasText: "JSON" }).click();
    await expect(page.locator('[data-role="json"]')).toHaveText(exactly('"error"'));
    expect(consoleErrors.length).toBe(1);
    expect(consoleErrors[0]).toContain("schemaVersion");

    await chooseIgnored(page, "not json either");
    await expect(page.locator('[data-role="json"]')).toHaveText(exactly('"error"'));
  });

  test("hides the numbers of the cells under a box, and names every box, bits and fields too", async ({ list }) => {
    const { page } = list;
    await choose(
      page,
      JSON.stringify(
        definition({
          Setpoint: { type: "unsigned", param: { type: "fullParam", param: 5 }, vaduWritable: true, defaultValue: 0, unit: null },
          Name: { type: "ansiString", param: { type: "multiParam", param: 256, paramLength: 4 }, vaduWritable: false, defaultValue: "" },
          ready: { type: "bool", param: { type: "bit", param: 6, bit: 0 }, vaduWritable: false, defaultValue: false },
          level: {
            type: "unsigned",
            param: { type: "partialParam", param: 6, bit: 4, bitLength: 3 },
            vaduWritable: true,
            defaultValue: 0,
            unit: null,
          },
        }),
      ),
    );
    await expect(labels(page)).toHaveText(["$0000", "$0100"]);
    await block(page, "$0000").locator("summary").click();

    // A box is drawn on a ground of its own, so the number of a cell it covers (0005 under
    // "Setpoint", 0100 to 0103 under "Name", the bit numbers under a word in its row) does not show
    // through its name; its colour is still the half-transparent one on the page's ground.
    const boxes = page.locator("[data-block] button[title]");
    await expect(boxes).toHaveCount(7);
    const grounds = await boxes.evaluateAll((all) =>
      all.map((b) => {
        const style = getComputedStyle(b);
        return { name: b.getAttribute("title") ?? "", colour: style.backgroundColor, image: style.backgroundImage };
      }),
    );
    for (const g of grounds) {
      expect(g.colour, g.name).toBe("rgb(47, 48, 47)");
      expect(g.image, g.name).toMatch(/rgba\((120, 53, 15|20, 83, 45), 0\.5\d*\)/);
    }

    // Bits and fields show no text; each box is a button named after its data point.
    for (const name of ["Setpoint", "Name", "ready", "level"]) {
      await expect(
        block(page, name === "Name" ? "$0100" : "$0000")
          .getByRole("button", { name, exact: true })
          .first(),
      ).toBeVisible();
    }
    await expect(stripBox(page, "$0000", "ready")).toHaveText("");
    await expect(stripBox(page, "$0000", "level")).toHaveText("");
  });
});
