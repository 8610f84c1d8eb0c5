import type { Page } from "@playwright/test";
import { appUrl, iconFiles } from "./support/app";
import { windowConfigs } from "./support/configs";
import { expect, test } from "./support/fixtures";

// A window's page as the shell serves it: with the window's first frame (its mode's, in its
// language) in the HTML. The frame shows before the page's script runs and is taken over by it
// as it stands, the view then drawn in it.

const languages = [
  { language: "en", locale: "en-US", minimise: "Minimise", close: "Close" },
  { language: "sv", locale: "sv-SE", minimise: "Minimera", close: "Stäng" },
] as const;

/** Holds back the page's entry script until the returned function is called. */
async function holdScript(page: Page): Promise<() => void> {
  let release!: () => void;
  const released = new Promise<void>((resolve) => (release = resolve));
  await page.route(/\/assets\/index-[\w-]+\.js$/, async (route) => {
    await released;
    await route.continue();
  });
  return release;
}

/** Marks the frame's title bar and busy line, to tell them from nodes drawn anew later. */
const markFrame = (page: Page) =>
  page.evaluate(() => {
    const marked = ["header", "main [data-testid=busy]"].map((s) => document.querySelector(s) as (Element & { __frame?: boolean }) | null);
    for (const node of marked) if (node) node.__frame = true;
    return marked.every(Boolean);
  });

const header = (page: Page) =>
  page.evaluate(() => (document.querySelector("header") as (Element & { __frame?: boolean }) | null)?.__frame === true);
const frameBusyLine = (page: Page) =>
  page.evaluate(() => (document.querySelector("main [data-testid=busy]") as (Element & { __frame?: boolean }) | null)?.__frame === true);

test.describe("first frame", () => {
  for (const mode of Object.keys(windowConfigs) as (keyof typeof windowConfigs)[]) {
    for (const { language, locale, minimise, close } of languages) {
      test(`${mode} in ${language}: the frame shows before the script and is taken over as it stands`, async ({ openApp }) => {
        let release: () => void = () => undefined;
        const app = await openApp({
          url: `${appUrl()}frame-${mode}.${language}.html`,
          locale,
          fake: { config: windowConfigs[mode], files: iconFiles() },
          prepare: async (page) => (release = await holdScript(page)),
          waitUntil: "commit",
        });
        const { page } = app;
        // Before the script: the title bar in the window's language, the view's busy line.
        await expect(page.getByTestId("window-title")).toHaveText("VADU Studio");
        await expect(page.getByRole("button", { name: minimise })).toBeVisible();
        await expect(page.getByRole("button", { name: close })).toBeVisible();
        await expect(page.locator("main [data-testid=busy]")).toBeVisible();
        expect(await page.evaluate(() => document.getElementById("root")?.dataset.frame)).toBe(`${mode}.${language}`);
        expect(await page.locator("header").evaluate((bar) => getComputedStyle(bar).height)).toBe("48px");
        expect(await markFrame(page)).toBe(true);
        const bar = await page.locator("header").boundingBox();

        release();
        // The view takes the frame's busy line's place; the title bar is the frame's own.
        await expect.poll(() => frameBusyLine(page)).toBe(false);
        expect(await header(page)).toBe(true);
        expect(await page.locator("header").boundingBox()).toEqual(bar);
        // (A connect dialog that opens at start hides the title bar from the accessibility tree.)
        await expect(page.locator(`header button[aria-label="${minimise}"]`)).toBeVisible();
        expect(app.consoleErrors.filter((e) => /hydrat|Minified React error/i.test(e))).toEqual([]);
      });
    }
  }

  test("a frame in another language than the window's is drawn anew in the window's", async ({ openApp }) => {
    const { page } = await openApp({
      url: `${appUrl()}frame-modbus-helper.en.html`,
      storage: { i18nextLng: "sv" },
      fake: { config: windowConfigs["modbus-helper"], files: iconFiles() },
    });
    await expect(page.getByTestId("modbus-helper")).toBeVisible();
    await expect(page.getByRole("button", { name: "Minimera" })).toBeVisible();
  });
});
