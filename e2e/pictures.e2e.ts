import type { BrowserContext, Page } from "@playwright/test";
import { iconFiles, newContext } from "./support/app";
import { expect, test } from "./support/fixtures";
import { devVisits, modeVisits, viewDrawn } from "./support/visits";

// Every picture that a window shows loads: no <img> stays without a picture, and no CSS
// background image fails, in any window mode or developer page.

/** The pictures of the page that did not load: each <img> once it has settled, each background image. */
function brokenPictures(page: Page): Promise<string[]> {
  return page.evaluate(async () => {
    const settled = (img: HTMLImageElement) =>
      img.complete
        ? Promise.resolve()
        : new Promise<void>((resolve) => {
            img.addEventListener("load", () => resolve(), { once: true });
            img.addEventListener("error", () => resolve(), { once: true });
          });
    const broken: string[] = [];
    for (const img of Array.from(document.images)) {
      await settled(img);
      if (img.naturalWidth === 0) broken.push(`<img> ${img.getAttribute("src") ?? ""}`.slice(0, 120));
    }
    const backgrounds = new Set<string>();
    for (const element of Array.from(document.querySelectorAll("*"))) {
      for (const m of getComputedStyle(element).backgroundImage.matchAll(/url\("?([^")]+)"?\)/g)) backgrounds.add(m[1]!);
    }
    for (const url of backgrounds) {
      const img = new Image();
      img.src = url;
      await settled(img);
      if (img.naturalWidth === 0) broken.push(`background ${url}`.slice(0, 120));
    }
    return broken;
  });
}

test.describe("pictures", () => {
  let context: BrowserContext;
  test.beforeAll(async ({ browser }) => {
    context = await newContext(browser);
  });
  test.afterAll(() => context.close());

  const titleIcon = (page: Page) => page.getByTestId("window-title").locator("xpath=..").locator("img");

  for (const visit of modeVisits) {
    test(`all load in ${visit.name}`, async ({ openApp }) => {
      const { page } = await openApp({ context, fake: { config: visit.config, files: iconFiles() }, hash: visit.hash });
      await viewDrawn(page, visit);
      // The title bar's icon arrives through the shell's file plugin, after the view.
      await expect(titleIcon(page)).toBeVisible();
      expect(await brokenPictures(page)).toEqual([]);
    });
  }

  test("all load on every developer page", async ({ openApp }) => {
    const { page } = await openApp({ context, fake: { config: devVisits[0]!.config, files: iconFiles() } });
    await expect(titleIcon(page)).toBeVisible();
    for (const visit of devVisits) {
      await page.evaluate((hash) => (location.hash = hash), visit.hash!);
      await viewDrawn(page, visit);
      expect(await brokenPictures(page), visit.name).toEqual([]);
    }
  });
});
