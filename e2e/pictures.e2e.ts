import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { iconFiles, newContext, openApp } from "./support/app";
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

describe("pictures", () => {
  let context: BrowserContext;
  beforeAll(async () => {
    context = await newContext();
  });
  afterAll(() => context.close());

  const titleIcon = (page: Page) => page.getByTestId("window-title").locator("xpath=..").locator("img");

  it.each(modeVisits)("all load in $name", async (visit) => {
    const app = await openApp({ context, fake: { config: visit.config, files: iconFiles() }, hash: visit.hash });
    try {
      await viewDrawn(app.page, visit);
      // The title bar's icon arrives through the shell's file plugin, after the view.
      await titleIcon(app.page).waitFor();
      await expect(brokenPictures(app.page)).resolves.toEqual([]);
    } finally {
      await app.close();
    }
  });

  // Twelve pages one after another: the limit only catches a hang.
  it("all load on every developer page", { timeout: 120_000 }, async () => {
    const app = await openApp({ context, fake: { config: devVisits[0]!.config, files: iconFiles() } });
    try {
      await titleIcon(app.page).waitFor();
      for (const visit of devVisits) {
        await app.page.evaluate((hash) => (location.hash = hash), visit.hash!);
        await viewDrawn(app.page, visit);
        expect(await brokenPictures(app.page), visit.name).toEqual([]);
      }
    } finally {
      await app.close();
    }
  });
});
