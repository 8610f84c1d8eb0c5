import type { BrowserContext } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { iconFiles, newContext, openApp } from "./support/app";
import { windowConfigs } from "./support/configs";
import { modeVisits } from "./support/visits";

// A window shows that it is at work from its first frame: a running bar while the page's script
// is still on its way, a busy line while the start-up configuration is, then the mode's view.

const editorWithProject = modeVisits.find((v) => v.name === "velmora-configurator with a project")!;

describe("a starting window", () => {
  let context: BrowserContext;
  beforeAll(async () => {
    context = await newContext();
  });
  afterAll(() => context.close());

  it.each([
    ["the editor opened with a project", editorWithProject.config, editorWithProject.ready],
    ["the editor reading the central unit", windowConfigs["velmora-configurator"], "#action-read_from"],
    ["the developer window", windowConfigs.dev, "nav"],
  ])("%s shows that it is at work until its view is drawn", async (_, config, ready) => {
    let releaseScripts!: () => void;
    const scriptsHeld = new Promise<void>((resolve) => (releaseScripts = resolve));
    const app = await openApp({
      context,
      fake: { config, holdConfig: true, files: iconFiles() },
      waitUntil: "commit",
      prepare: (page) =>
        page.route("**/assets/*.js", async (route) => {
          await scriptsHeld;
          await route.continue();
        }),
    });
    const { page } = app;
    try {
      // Before the script runs: the page's own bar.
      await page.locator("#root [role=progressbar]").waitFor();
      await expect(page.locator("#root [role=status]").count()).resolves.toBe(0);
      releaseScripts();
      // While the configuration is on its way: the busy line, in the window's language.
      const busy = page.getByRole("status").filter({ hasText: "Loading" });
      await busy.waitFor();
      await expect(busy.getByRole("progressbar").count()).resolves.toBe(1);
      await expect
        .poll(() => page.evaluate(() => typeof (window as unknown as { __FAKE__: { releaseConfig?: unknown } }).__FAKE__.releaseConfig))
        .toBe("function");
      await page.evaluate(() => (window as unknown as { __FAKE__: { releaseConfig(): void } }).__FAKE__.releaseConfig());
      await page.locator(ready).first().waitFor();
      await busy.waitFor({ state: "detached" });
    } finally {
      await app.close();
    }
  });
});
