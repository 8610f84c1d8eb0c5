import type { Page } from "@playwright/test";
import { configToCfgText } from "../web/cfg/codec";
import { encodeConfigImage, type ConfigImage } from "../web/config-image/encode";
import { deepChildChain, overlappingLogicNodes, recordsToTheEnd, sharedLongTypeName } from "../web/config-image/hostile";
import { workedExample } from "../web/config-image/testSupport";
import { testPageUrl, type OpenPage } from "./support/app";
import { exactly, expect, test as base } from "./support/fixtures";

// The Config Reader page: the built-in example, cfg files and a central unit read word by word.

const test = base.extend<{ reader: OpenPage }>({
  reader: async ({ openApp }, use) => {
    const app = await openApp({ url: testPageUrl("config-reader") });
    await expect(app.page.getByRole("button", { name: "Parse config" })).toBeVisible();
    await use(app);
  },
});

const headerValues = (page: Page) => page.locator('[data-role="header"] tr').nth(1).locator("td");
const column = (page: Page, table: string, index: number) => page.locator(`[data-role="${table}"] tbody tr td:nth-child(${index})`);
const parse = (page: Page) => page.getByRole("button", { name: "Parse config" }).click();
const example = (page: Page) => page.getByRole("radio", { name: "Example cfg" });

async function chooseFile(page: Page, name: string, text: string) {
  await page.locator('input[type="file"]').setInputFiles({ name, mimeType: "text/plain", buffer: Buffer.from(text) });
  await expect(example(page)).not.toBeChecked();
}

/** The worked example's image, word 68 as a central unit answers it. */
function workedImage() {
  const image = encodeConfigImage(workedExample());
  image[68] = 0;
  return image;
}

/** Makes the page's central unit hold the image. */
const holdInCentral = (page: Page, image: ConfigImage) =>
  page.evaluate(
    (words) => ((window as unknown as { centralWords: unknown[] }).centralWords = words),
    [...image].map((w) => w ?? null),
  );
type CentralLog = { connected: string[]; asked: number[]; disconnects: number };
const centralLog = (page: Page) => page.evaluate(() => (window as unknown as { centralLog: CentralLog }).centralLog);
const shownError = (page: Page) => page.locator('[data-role="error"]');

test.describe("the Config Reader", () => {
  test("shows the built-in example when nothing is chosen, and hands its project to the editor", async ({ reader }) => {
    const { page, consoleErrors } = reader;
    await expect(page.locator("body")).toContainText("Choose one:");
    await expect(example(page)).toBeChecked();
    // The mark has no action of its own.
    await example(page).click();
    await expect(example(page)).toBeChecked();
    await expect(page.locator('[data-role="header"]')).toHaveCount(0);

    await parse(page);
    await expect(headerValues(page)).toHaveText(["$CFDA", "$0101", "$0082", "$0220", "$0000", "$1234", "$00000000", "Example CFG"]);
    await expect(page.locator('[data-role="header"] th')).toHaveText([
      "magicId",
      "version",
      "totalSize",
      "comlistOffset",
      "logicOffset",
      "pinCode",
      "configChecksum",
      "projectName",
    ]);
    await expect(page.locator('[data-role="settings"] tr')).toHaveText(
      ["Watchdog\t30 s", "DO4 (driftcfg)\t$0000", "Langauge\tEnglish ($0000)", "Excercise interval\t5 s"].map(exactly),
      { useInnerText: true },
    );
    await expect(column(page, "com-list-table", 2)).toHaveText(["damper_alarm_point", "exercise"]);
    await expect(column(page, "com-list-table", 11)).toHaveText(["Damper 1", ""]);
    await expect(page.locator('[data-role="logic-table"] tbody tr')).toHaveCount(0);
    await expect(page.locator('[data-role="logic-code"]')).toHaveText("");
    await expect(page.locator("summary")).toHaveText(["CTR config table", "Logic table", "Logic code"]);

    await page.getByRole("button", { name: "Save for Velmora Configurator" }).click();
    await expect.poll(() => page.evaluate(() => location.hash)).toBe("#/velmora-configurator");
    const project = JSON.parse((await page.evaluate(() => localStorage.getItem("velmora-configurator.project")))!);
    expect(project.modules).toMatchObject([
      { type: "Damper", address: { group: 0, station: 1 }, deviceType: "DMA-1_004", associatedFirecells: [1] },
    ]);
    expect(project.settings).toMatchObject({ projectName: "Example CFG", pin: "1234", watchdogTimeout: 30 });
    expect(consoleErrors).toEqual([]);
  });

  test("reads a cfg file, keeps what it shows for a file it refuses, and shows logic trees", async ({ reader }) => {
    const { page, consoleErrors, consoleWarnings } = reader;
    await chooseFile(page, "demo.cfg", configToCfgText(workedImage()));
    await parse(page);
    await expect(headerValues(page)).toHaveText(["$CFDA", "$0102", "$00DC", "$0240", "$0000", "$1234", "$5C702CB2", "Demo"]);
    await expect(column(page, "com-list-table", 2)).toHaveText(["exercise", "damper_alarm_point", "fire_input"]);
    await expect(column(page, "com-list-table", 1)).toHaveText(["Fire Cell 1", "", "Det 1"]);
    await expect(column(page, "com-list-table", 5)).toHaveText(["M-W----", "", ""]);
    await expect(column(page, "com-list-table", 6)).toHaveText(["", "", "00:02 $0009"]);

    // The upload text has comments: refused, and the page stays as it was.
    await chooseFile(page, "upload.cfg", configToCfgText(workedImage(), "velmoraConfig"));
    await parse(page);
    await expect.poll(() => consoleWarnings.some((w) => w.includes("Unexpected char '#'."))).toBe(true);
    await expect(headerValues(page).last()).toHaveText("Demo");

    const image = workedImage();
    image[260] = 800;
    [0x0101, 0x8006, 0, 0x0202, 0x8008, 0, 0, 0x0a0a, 14, 14, 0, 1, 1, 0, 0x0a0a, 14, 0, 0, 2, 2, 0].forEach(
      (w, i) => (image[400 + i] = w),
    );
    await chooseFile(page, "logic.cfg", configToCfgText(image));
    await parse(page);
    await expect(column(page, "logic-table", 1)).toHaveText(["", "#", "##", "##"]);
    await expect(column(page, "logic-table", 3)).toHaveText(["root (6)", "or (8)", "vaduInputBit (14)", "vaduInputBit (14)"]);
    await expect(page.locator('[data-role="logic-table"] td:nth-child(17)').first()).toBeHidden();
    const code = page.locator('[data-role="logic-code"]');
    await expect(code).toHaveText(/^stack = \[\]\nR = 0\ncache = \[\]\n {2}R = 0\n/);
    await expect(code).toHaveText(/\n {2}if\(R\) goto label0\n/);
    await expect(code).toHaveText(/\n {2}label0:\n$/);
    expect(consoleErrors).toEqual([]);
  });

  test("reads a central unit word by word and disconnects whatever the outcome", async ({ reader }) => {
    const { page } = reader;
    await holdInCentral(page, workedImage());
    await page.getByLabel("Central unit IP:").fill("127.0.0.1:1024");
    await expect(example(page)).not.toBeChecked();
    await parse(page);
    await expect.poll(() => headerValues(page).allTextContents()).toContain("Demo");
    // The connection is closed once the reads have ended.
    await expect.poll(async () => (await centralLog(page)).disconnects).toBe(1);
    const first = await centralLog(page);
    expect(first.connected).toEqual(["127.0.0.1:1024"]);
    expect(first.asked.slice(0, 37)).toEqual([...Array.from({ length: 32 }, (_, i) => 256 + i), 66, 67, 68, 69, 70]);
    expect(first.asked.length).toBe(new Set(first.asked).size);

    // A central unit that stops answering: nothing new is shown, and the connection is closed all the same.
    await page.evaluate(() => ((window as unknown as { centralWords: unknown[] }).centralWords.length = 300));
    await parse(page);
    await expect.poll(async () => (await centralLog(page)).disconnects).toBe(2);
    expect((await centralLog(page)).asked.at(-1)).toBe(300);
    await expect(headerValues(page).last()).toHaveText("Demo");
    await expect(page.getByRole("button", { name: "Parse config" })).toBeEnabled();
  });

  test("shows why a central unit's image is refused and stays usable; an image to the last word is fetched once", async ({ reader }) => {
    const { page } = reader;
    await holdInCentral(page, workedImage());
    await page.getByLabel("Central unit IP:").fill("127.0.0.1:1024");
    await parse(page);
    await expect.poll(() => headerValues(page).allTextContents()).toContain("Demo");

    await holdInCentral(page, overlappingLogicNodes());
    await parse(page);
    await expect(shownError(page)).toHaveText(exactly("Error: Overlapping logic nodes at 303"));
    await expect(headerValues(page).last()).toHaveText(exactly("Demo"));
    await expect(page.getByRole("button", { name: "Parse config" })).toBeEnabled();
    await expect.poll(async () => (await centralLog(page)).disconnects).toBe(2);

    // Records from the com list's start to the image's end: every word asked for once.
    const before = (await centralLog(page)).asked.length;
    await holdInCentral(page, recordsToTheEnd());
    await parse(page);
    await expect(page.locator('[data-role="com-list-table"] tbody tr')).toHaveCount(1005);
    await expect(shownError(page)).toHaveCount(0);
    const asked = (await centralLog(page)).asked.slice(before);
    expect(asked.length).toBe(16 + 5 + 16 * 1005 + 1);
    expect(new Set(asked).size).toBe(asked.length);
  });

  test("shows the deepest tree and the most shared type name a cfg file can hold", async ({ reader }) => {
    const { page, consoleErrors } = reader;
    await chooseFile(page, "deep.cfg", configToCfgText(deepChildChain()));
    await parse(page);
    // The first 1,024 rows are drawn, the rest on request.
    await expect(page.locator('[data-role="logic-table"] tbody tr')).toHaveCount(1024);
    await expect(page.locator('[data-role="logic-table"] tfoot')).toHaveText(exactly("4337 more lines Show All"), { useInnerText: true });
    // Drawn down to 32 levels; deeper ones at that depth, the table's with the level written out.
    await expect(column(page, "logic-table", 1).last()).toHaveText(exactly("#".repeat(32) + " (1023)"));
    const code = (await page.locator('[data-role="logic-code"]').textContent()) ?? "";
    expect(code.split("\n")).toHaveLength(2 + 5361 + 1);
    expect(code.endsWith("\n" + "  ".repeat(32) + "cache = []\n")).toBe(true);

    await chooseFile(page, "types.cfg", configToCfgText(sharedLongTypeName()));
    await parse(page);
    await expect(page.locator('[data-role="logic-table"] tbody tr')).toHaveCount(0);
    await page.getByRole("button", { name: "Save for Velmora Configurator" }).click();
    await expect.poll(() => page.evaluate(() => location.hash)).toBe("#/velmora-configurator");
    const project = JSON.parse((await page.evaluate(() => localStorage.getItem("velmora-configurator.project")))!);
    expect(project.modules).toEqual([]);
    expect(consoleErrors).toEqual([]);
  });

  test("refuses a cfg file above 4 MiB unread, and reads one of 4 MiB", async ({ reader }) => {
    const { page } = reader;
    const limit = 4 * 1024 * 1024;
    const input = page.locator('input[type="file"]');
    await input.setInputFiles({ name: "large.cfg", mimeType: "text/plain", buffer: Buffer.alloc(limit + 1, "P") });
    await expect(shownError(page)).toHaveText(exactly("Error: File is too large: large.cfg is 4194305 bytes; the limit is 4 MiB"));
    // Nothing was read: the source is still the example.
    await expect(example(page)).toBeChecked();
    await parse(page);
    await expect.poll(() => headerValues(page).allTextContents()).toContain("Example CFG");
    await expect(shownError(page)).toHaveCount(0);

    // At the limit the text is read (and is no cfg text: the reader's own error).
    await input.setInputFiles({ name: "full.cfg", mimeType: "text/plain", buffer: Buffer.alloc(limit, "P") });
    await expect(example(page)).not.toBeChecked();
    await parse(page);
    await expect(shownError(page)).toHaveCount(1);
    await expect(shownError(page)).not.toContainText("File is too large");
  });
});
