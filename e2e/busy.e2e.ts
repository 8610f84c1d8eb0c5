import type { BrowserContext } from "@playwright/test";
import { iconFiles, newContext } from "./support/app";
import { windowConfigs } from "./support/configs";
import { expect, test } from "./support/fixtures";
import { modeVisits } from "./support/visits";

// A window shows that it is at work from its first frame: a running bar while the page's script
// is still on its way, a busy line while the start-up configuration is, then the mode's view.

const editorWithProject = modeVisits.find((v) => v.name === "velmora-configurator with a project")!;

test.describe("a starting window", () => {
  let context: BrowserContext;
  test.beforeAll(async ({ browser }) => {
    context = await newContext(browser);
  });
  test.afterAll(() => context.close());

  for (const [name, config, ready] of [
    ["the editor opened with a project", editorWithProject.config, editorWithProject.ready],
    ["the editor reading the central unit", windowConfigs["velmora-configurator"], "#action-read_from"],
    ["the developer window", windowConfigs.dev, "nav"],
  ] as const) {
    test(`${name} shows that it is at work until its view is drawn`, async ({ openApp }) => {
      let releaseScripts!: () => void;
      const scriptsHeld = new Promise<void>((resolve) => (releaseScripts = resolve));
      const { page } = await openApp({
        context,
        fake: { config, holdConfig: true, files: iconFiles() },
        waitUntil: "commit",
        prepare: (page) =>
          page.route("**/assets/*.js", async (route) => {
            await scriptsHeld;
            await route.continue();
          }),
      });
      // Before the script runs: the page's own bar.
      await expect(page.locator("#root [role=progressbar]")).toBeVisible();
      await expect(page.locator("#root [role=status]")).toHaveCount(0);
      releaseScripts();
      // While the configuration is on its way: the busy line, in the window's language.
      const busy = page.getByRole("status").filter({ hasText: "Loading" });
      await expect(busy).toBeVisible();
      await expect(busy.getByRole("progressbar")).toHaveCount(1);
      await expect
        .poll(() => page.evaluate(() => typeof (window as unknown as { __FAKE__: { releaseConfig?: unknown } }).__FAKE__.releaseConfig))
        .toBe("function");
      await page.evaluate(() => (window as unknown as { __FAKE__: { releaseConfig(): void } }).__FAKE__.releaseConfig());
      await expect(page.locator(ready).first()).toBeVisible();
      await expect(busy).toHaveCount(0);
    });
  }
});
