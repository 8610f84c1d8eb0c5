import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { configToCfgText } from "../src/cfg/codec";
import { encodeConfigImage, type ConfigImage } from "../src/config-image/encode";
import { deepChildChain, overlappingLogicNodes, recordsToTheEnd, sharedLongTypeName } from "../src/config-image/hostile";
import { workedExample } from "../src/config-image/testSupport";
import { sharedBrowser } from "./support/app";
import { buildTestPage } from "./support/page-build";
import type { StaticServer } from "./support/static-server";

// The Config Reader page: the built-in example, cfg files and a central unit read word by word.

let server: (StaticServer & { page: string }) | undefined;
const contexts: { close(): Promise<void> }[] = [];

beforeAll(async () => {
  server = await buildTestPage("config-reader");
});
afterAll(async () => {
  for (const c of contexts) await c.close();
  await server?.close();
});

async function openPage() {
  const context = await (await sharedBrowser()).newContext({ viewport: { width: 1460, height: 800 } });
  contexts.push(context);
  const page = await context.newPage();
  const errors: string[] = [];
  const warnings: string[] = [];
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(m.text());
    if (m.type() === "warning") warnings.push(m.text());
  });
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(server!.page);
  await page.getByRole("button", { name: "Parse config" }).waitFor();
  return { page, errors, warnings };
}

const headerValues = (page: Page) => page.locator('[data-role="header"] tr').nth(1).locator("td").allTextContents();
const column = (page: Page, table: string, index: number) =>
  page.locator(`[data-role="${table}"] tbody tr td:nth-child(${index})`).allTextContents();
const parse = (page: Page) => page.getByRole("button", { name: "Parse config" }).click();
const example = (page: Page) => page.getByRole("radio", { name: "Example cfg" });

async function chooseFile(page: Page, name: string, text: string) {
  await page.locator('input[type="file"]').setInputFiles({ name, mimeType: "text/plain", buffer: Buffer.from(text) });
  await expect.poll(() => example(page).isChecked()).toBe(false);
}

/** Makes the page's central unit hold the image. */
const holdInCentral = (page: Page, image: ConfigImage) =>
  page.evaluate(
    (words) => ((window as unknown as { centralWords: unknown[] }).centralWords = words),
    [...image].map((w) => w ?? null),
  );
const centralLog = (page: Page) =>
  page.evaluate(() => (window as unknown as { centralLog: { connected: string[]; asked: number[]; disconnects: number } }).centralLog);
const shownError = (page: Page) => page.locator('[data-role="error"]').textContent();

/** The worked example's image, word 68 as a central unit answers it. */
function workedImage() {
  const image = encodeConfigImage(workedExample());
  image[68] = 0;
  return image;
}

describe("the Config Reader", () => {
  it("shows the built-in example when nothing is chosen, and hands its project to the editor", async () => {
    const { page, errors } = await openPage();
    expect(await page.locator("body").textContent()).toContain("Choose one:");
    expect(await example(page).isChecked()).toBe(true);
    // The mark has no action of its own.
    await example(page).click();
    expect(await example(page).isChecked()).toBe(true);
    expect(await page.locator('[data-role="header"]').count()).toBe(0);

    await parse(page);
    await expect.poll(() => headerValues(page)).toEqual(["$CFDA", "$0101", "$0082", "$0220", "$0000", "$1234", "$00000000", "Example CFG"]);
    expect(await page.locator('[data-role="header"] th').allTextContents()).toEqual([
      "magicId",
      "version",
      "totalSize",
      "comlistOffset",
      "logicOffset",
      "pinCode",
      "configChecksum",
      "projectName",
    ]);
    expect(await page.locator('[data-role="settings"] tr').allInnerTexts()).toEqual([
      "Watchdog\t30 s",
      "DO4 (driftcfg)\t$0000",
      "Langauge\tEnglish ($0000)",
      "Excercise interval\t5 s",
    ]);
    expect(await column(page, "com-list-table", 2)).toEqual(["damper_alarm_point", "exercise"]);
    expect(await column(page, "com-list-table", 11)).toEqual(["Damper 1", ""]);
    expect(await page.locator('[data-role="logic-table"] tbody tr').count()).toBe(0);
    expect(await page.locator('[data-role="logic-code"]').textContent()).toBe("");
    expect(await page.locator("summary").allTextContents()).toEqual(["CTR config table", "Logic table", "Logic code"]);

    await page.getByRole("button", { name: "Save for Velmora Configurator" }).click();
    await expect.poll(() => page.evaluate(() => location.hash)).toBe("#/velmora-configurator");
    const project = JSON.parse((await page.evaluate(() => localStorage.getItem("velmora-configurator.project")))!);
    expect(project.modules).toMatchObject([
      { type: "Damper", address: { group: 0, station: 1 }, deviceType: "DMA-1_004", associatedFirecells: [1] },
    ]);
    expect(project.settings).toMatchObject({ projectName: "Example CFG", pin: "1234", watchdogTimeout: 30 });
    expect(errors).toEqual([]);
  });

  it("reads a cfg file, keeps what it shows for a file it refuses, and shows logic trees", async () => {
    const { page, errors, warnings } = await openPage();
    await chooseFile(page, "demo.cfg", configToCfgText(workedImage()));
    await parse(page);
    await expect.poll(() => headerValues(page)).toEqual(["$CFDA", "$0102", "$00DC", "$0240", "$0000", "$1234", "$5C702CB2", "Demo"]);
    expect(await column(page, "com-list-table", 2)).toEqual(["exercise", "damper_alarm_point", "fire_input"]);
    expect(await column(page, "com-list-table", 1)).toEqual(["Fire Cell 1", "", "Det 1"]);
    expect(await column(page, "com-list-table", 5)).toEqual(["M-W----", "", ""]);
    expect(await column(page, "com-list-table", 6)).toEqual(["", "", "00:02 $0009"]);

    // The upload text has comments: refused, and the page stays as it was.
    await chooseFile(page, "upload.cfg", configToCfgText(workedImage(), "velmoraConfig"));
    await parse(page);
    await expect.poll(() => warnings.some((w) => w.includes("Unexpected char '#'."))).toBe(true);
    expect((await headerValues(page)).at(-1)).toBe("Demo");

    const image = workedImage();
    image[260] = 800;
    [0x0101, 0x8006, 0, 0x0202, 0x8008, 0, 0, 0x0a0a, 14, 14, 0, 1, 1, 0, 0x0a0a, 14, 0, 0, 2, 2, 0].forEach(
      (w, i) => (image[400 + i] = w),
    );
    await chooseFile(page, "logic.cfg", configToCfgText(image));
    await parse(page);
    await expect.poll(() => column(page, "logic-table", 1)).toEqual(["", "#", "##", "##"]);
    expect(await column(page, "logic-table", 3)).toEqual(["root (6)", "or (8)", "vaduInputBit (14)", "vaduInputBit (14)"]);
    expect(await page.locator('[data-role="logic-table"] td:nth-child(17)').first().isVisible()).toBe(false);
    const code = (await page.locator('[data-role="logic-code"]').textContent())!;
    expect(code.startsWith("stack = []\nR = 0\ncache = []\n  R = 0\n")).toBe(true);
    expect(code).toContain("\n  if(R) goto label0\n");
    expect(code.endsWith("\n  label0:\n")).toBe(true);
    expect(errors).toEqual([]);
  });

  it("reads a central unit word by word and disconnects whatever the outcome", async () => {
    const { page } = await openPage();
    const image = workedImage();
    await page.evaluate(
      (words) => ((window as unknown as { centralWords: unknown[] }).centralWords = words),
      image.map((w) => w ?? null),
    );
    await page.getByLabel("Central unit IP:").fill("127.0.0.1:1024");
    expect(await example(page).isChecked()).toBe(false);
    await parse(page);
    await expect.poll(() => headerValues(page)).toContain("Demo");
    const log = () =>
      page.evaluate(() => (window as unknown as { centralLog: { connected: string[]; asked: number[]; disconnects: number } }).centralLog);
    const first = await log();
    expect(first.connected).toEqual(["127.0.0.1:1024"]);
    expect(first.asked.slice(0, 37)).toEqual([...Array.from({ length: 32 }, (_, i) => 256 + i), 66, 67, 68, 69, 70]);
    expect(first.asked.length).toBe(new Set(first.asked).size);
    expect(first.disconnects).toBe(1);

    // A central unit that stops answering: nothing new is shown, and the connection is closed all the same.
    await page.evaluate(() => ((window as unknown as { centralWords: unknown[] }).centralWords.length = 300));
    await parse(page);
    await expect.poll(async () => (await log()).disconnects).toBe(2);
    expect((await log()).asked.at(-1)).toBe(300);
    expect((await headerValues(page)).at(-1)).toBe("Demo");
    expect(await page.getByRole("button", { name: "Parse config" }).isEnabled()).toBe(true);
  });

  it("shows why a central unit's image is refused and stays usable; an image to the last word is fetched once", async () => {
    const { page } = await openPage();
    await holdInCentral(page, workedImage());
    await page.getByLabel("Central unit IP:").fill("127.0.0.1:1024");
    await parse(page);
    await expect.poll(() => headerValues(page)).toContain("Demo");

    await holdInCentral(page, overlappingLogicNodes());
    await parse(page);
    await expect.poll(() => shownError(page)).toBe("Error: Overlapping logic nodes at 303");
    expect((await headerValues(page)).at(-1)).toBe("Demo");
    expect(await page.getByRole("button", { name: "Parse config" }).isEnabled()).toBe(true);
    await expect.poll(async () => (await centralLog(page)).disconnects).toBe(2);

    // Records from the com list's start to the image's end: every word asked for once.
    const before = (await centralLog(page)).asked.length;
    await holdInCentral(page, recordsToTheEnd());
    await parse(page);
    await expect.poll(() => page.locator('[data-role="com-list-table"] tbody tr').count(), { timeout: 60_000 }).toBe(1005);
    expect(await page.locator('[data-role="error"]').count()).toBe(0);
    const asked = (await centralLog(page)).asked.slice(before);
    expect(asked.length).toBe(16 + 5 + 16 * 1005 + 1);
    expect(new Set(asked).size).toBe(asked.length);
  });

  it("shows the deepest tree and the most shared type name a cfg file can hold", { timeout: 90_000 }, async () => {
    const { page, errors } = await openPage();
    await chooseFile(page, "deep.cfg", configToCfgText(deepChildChain()));
    await parse(page);
    // The first 1,024 rows are drawn, the rest on request.
    await expect.poll(() => page.locator('[data-role="logic-table"] tbody tr').count(), { timeout: 60_000 }).toBe(1024);
    expect(await page.locator('[data-role="logic-table"] tfoot').innerText()).toBe("4337 more lines Show All");
    // Drawn down to 32 levels; deeper ones at that depth, the table's with the level written out.
    expect((await column(page, "logic-table", 1)).at(-1)).toBe("#".repeat(32) + " (1023)");
    const code = (await page.locator('[data-role="logic-code"]').textContent()) ?? "";
    expect(code.split("\n")).toHaveLength(2 + 5361 + 1);
    expect(code.endsWith("\n" + "  ".repeat(32) + "cache = []\n")).toBe(true);

    await chooseFile(page, "types.cfg", configToCfgText(sharedLongTypeName()));
    await parse(page);
    await expect.poll(() => page.locator('[data-role="logic-table"] tbody tr').count(), { timeout: 60_000 }).toBe(0);
    await page.getByRole("button", { name: "Save for Velmora Configurator" }).click();
    await expect.poll(() => page.evaluate(() => location.hash), { timeout: 60_000 }).toBe("#/velmora-configurator");
    const project = JSON.parse((await page.evaluate(() => localStorage.getItem("velmora-configurator.project")))!);
    expect(project.modules).toEqual([]);
    expect(errors).toEqual([]);
  });

  // Handing the browser two files of 4 MiB takes seconds on a loaded machine.
  it("refuses a cfg file above 4 MiB unread, and reads one of 4 MiB", { timeout: 90_000 }, async () => {
    const { page } = await openPage();
    const limit = 4 * 1024 * 1024;
    const input = page.locator('input[type="file"]');
    await input.setInputFiles({ name: "large.cfg", mimeType: "text/plain", buffer: Buffer.alloc(limit + 1, "P") });
    await expect
      .poll(() => shownError(page), { timeout: 60_000 })
      .toBe("Error: File is too large: large.cfg is 4194305 bytes; the limit is 4 MiB");
    // Nothing was read: the source is still the example.
    expect(await example(page).isChecked()).toBe(true);
    await parse(page);
    await expect.poll(() => headerValues(page)).toContain("Example CFG");
    expect(await page.locator('[data-role="error"]').count()).toBe(0);

    // At the limit the text is read (and is no cfg text: the reader's own error).
    await input.setInputFiles({ name: "full.cfg", mimeType: "text/plain", buffer: Buffer.alloc(limit, "P") });
    await expect.poll(() => example(page).isChecked(), { timeout: 60_000 }).toBe(false);
    await parse(page);
    await expect.poll(() => page.locator('[data-role="error"]').count()).toBe(1);
    expect(await shownError(page)).not.toContain("File is too large");
  });
});
