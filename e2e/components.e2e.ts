import { mkdirSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { artifactDir, calls, iconFiles, openApp } from "./support/app";
import { windowConfigs } from "./support/configs";

describe("components page", () => {
  it("shows every widget, works under the page's policy, and is kept as a screenshot", async () => {
    const app = await openApp({ fake: { config: windowConfigs.dev, files: iconFiles() }, hash: "/components-page" });
    const { page } = app;
    try {
      await page.getByRole("heading", { name: "Typography heading" }).waitFor();
      const sections = await page.locator("main h3").allInnerTexts();
      expect(sections).toEqual([
        "Sizes",
        "Weights",
        "Variants",
        "Colors",
        "Horizontal line",
        "Buttons",
        "Button group",
        "Inputs",
        "Specials",
        "Cards",
        "Form card",
        "Dialog",
        "Icons",
        "Progress bars",
        "Tooltips",
        "Links",
      ]);
      await expect(page.getByPlaceholder("Select fire cells").inputValue()).resolves.toBe("1-3, 5");

      // Dialog: the trigger opens it in the portal layer, Escape closes it.
      await page.getByRole("button", { name: "Dialog trigger" }).click();
      const dialog = page.getByRole("dialog", { name: "Dialog heading" });
      await dialog.waitFor();
      await expect(dialog.getByText("Dialog description").count()).resolves.toBe(1);
      await page.keyboard.press("Escape");
      await expect.poll(() => page.getByRole("dialog").count()).toBe(0);

      // Tooltip: shown about 200 ms after the pointer enters, gone at once when it leaves. The
      // delay is timed in the page, from the pointer's entry to the tooltip's arrival.
      const trigger = page.getByText("Hover for a tooltip");
      await trigger.evaluate((element) => {
        const times: { entered?: number; shown?: number } = {};
        (window as unknown as { tooltipTimes: typeof times }).tooltipTimes = times;
        element.addEventListener("pointerenter", () => (times.entered ??= performance.now()));
        new MutationObserver((_, observer) => {
          if (!document.querySelector("[role='tooltip']")) return;
          times.shown = performance.now();
          observer.disconnect();
        }).observe(document.body, { childList: true, subtree: true });
      });
      await trigger.hover();
      await page.getByRole("tooltip").waitFor({ timeout: 2000 });
      const times = await page.evaluate(() => (window as unknown as { tooltipTimes: { entered: number; shown: number } }).tooltipTimes);
      expect(times.shown - times.entered).toBeGreaterThanOrEqual(150);
      await page.mouse.move(0, 400);
      await expect.poll(() => page.getByRole("tooltip").count(), { timeout: 100, interval: 20 }).toBe(0);

      // Select and number grid open in the portal layer.
      await page.getByRole("button", { name: "Select", exact: true }).click();
      await expect(page.getByRole("listbox").getByRole("option").allInnerTexts()).resolves.toEqual(["Apple", "Banana", "Cherry"]);
      await page.keyboard.press("Escape");
      await page.getByPlaceholder("Select fire cells").focus();
      await expect.poll(() => page.locator("[data-number]").count()).toBe(99);
      await page.keyboard.press("Escape");

      // A link goes to the shell's opener with its own address; the page stays where it is.
      const before = page.url();
      await page.getByRole("link", { name: "Link with icon" }).click();
      await expect
        .poll(async () => (await calls(page, "plugin:opener|open_url")).map((c) => c.payload.url))
        .toEqual(["https://www.example.com/"]);
      expect(page.url()).toBe(before);
      expect(page.context().pages()).toHaveLength(1);

      await page.setViewportSize({ width: 1460, height: 2900 });
      await page.mouse.move(0, 0);
      await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
      const dir = artifactDir();
      mkdirSync(dir, { recursive: true });
      await page.screenshot({ path: path.join(dir, "components-page.png") });
      expect(app.consoleErrors).toEqual([]);
    } finally {
      await app.close();
    }
  });
});
