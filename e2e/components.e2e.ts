import { mkdirSync } from "node:fs";
import path from "node:path";
import { artifactDir, calls, iconFiles } from "./support/app";
import { windowConfigs } from "./support/configs";
import { expect, test } from "./support/fixtures";

test.describe("components page", () => {
  test("shows every widget, works under the page's policy, and is kept as a screenshot", async ({ openApp }) => {
    const app = await openApp({
      fake: { config: windowConfigs.dev, files: iconFiles() },
      hash: "/components-page",
      // The page's own clock, to stop it while the tooltip leaves.
      prepare: (page) => page.clock.install(),
    });
    const { page } = app;
    await expect(page.getByRole("heading", { name: "Typography heading" })).toBeVisible();
    await expect(page.locator("main h3")).toHaveText([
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
    await expect(page.getByPlaceholder("Select fire cells")).toHaveValue("1-3, 5");

    // Dialog: the trigger opens it in the portal layer, Escape closes it.
    await page.getByRole("button", { name: "Dialog trigger" }).click();
    const dialog = page.getByRole("dialog", { name: "Dialog heading" });
    await expect(dialog).toBeVisible();
    await expect(dialog.getByText("Dialog description")).toHaveCount(1);
    await page.keyboard.press("Escape");
    await expect(page.getByRole("dialog")).toHaveCount(0);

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
    const tooltip = page.getByRole("tooltip");
    await expect(tooltip).toBeVisible();
    const times = await page.evaluate(() => (window as unknown as { tooltipTimes: { entered: number; shown: number } }).tooltipTimes);
    expect(times.shown - times.entered).toBeGreaterThanOrEqual(150);
    // "At once": with the page's clock stopped, no timer and no animation frame runs, and the
    // tooltip goes all the same.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 10_000);
    await page.mouse.move(0, 400);
    await expect(tooltip).toHaveCount(0);
    await page.clock.resume();

    // Select and number grid open in the portal layer.
    await page.getByRole("button", { name: "Select", exact: true }).click();
    await expect(page.getByRole("listbox").getByRole("option")).toHaveText(["Apple", "Banana", "Cherry"]);
    await page.keyboard.press("Escape");
    await page.getByPlaceholder("Select fire cells").focus();
    await expect(page.locator("[data-number]")).toHaveCount(99);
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
  });
});
