import type { Page } from "@playwright/test";
import { windowConfigs } from "./support/configs";
import { expect, test } from "./support/fixtures";

const english = "Open logs";
const swedish = "Öppna loggar";
const shown = { en: english, sv: swedish };

/** Waits until the window shows its texts in that language. */
const expectLanguage = (page: Page, language: keyof typeof shown) =>
  expect(page.locator("nav button")).toHaveText(shown[language], { useInnerText: true });

const storedLanguage = (page: Page) => page.evaluate(() => localStorage.getItem("i18nextLng"));

test.describe("language", () => {
  for (const [query, stored, locale, language, cached] of [
    // query, stored, browser language, shown, stored afterwards
    ["lang=en", "sv", "de-DE", "en", "en"],
    ["lang=sv", undefined, "en-US", "sv", "sv"],
    ["lang=de", undefined, "en-US", "sv", "de"],
    [undefined, "en", "de-DE", "en", "en"],
    [undefined, "sv", "en-US", "sv", "sv"],
    [undefined, undefined, "en-US", "en", "en-US"],
    [undefined, undefined, "de-DE", "sv", "de-DE"],
    // The C locale's "C", as a window under it stored it before the shell named its language.
    [undefined, "C", "en-US", "en", "en-US"],
    [undefined, "C.UTF-8", "de-DE", "en", "en-US"],
  ] as const) {
    test(`query ${query}, stored ${stored}, browser ${locale}: shows ${language}`, async ({ openApp }) => {
      const { page } = await openApp({
        locale,
        query,
        storage: stored ? { i18nextLng: stored } : {},
        fake: { config: windowConfigs.dev },
      });
      await expectLanguage(page, language);
      await expect.poll(() => storedLanguage(page)).toBe(cached);
    });
  }

  test("the settings dialog switches this window at once and stores the choice for later windows", async ({ openApp, newContext }) => {
    const context = await newContext("en-US");
    const first = await openApp({ context, fake: { config: windowConfigs.dev } });
    const other = await openApp({ context, fake: { config: windowConfigs.dev } });
    const { page } = first;
    await expectLanguage(page, "en");
    await page.getByRole("button", { name: "Settings" }).click();
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await expect(dialog).toBeVisible();
    await expect(dialog.getByRole("heading", { name: "Language" })).toHaveCount(1);
    await expect(dialog.getByRole("radio", { name: "English" })).toBeChecked();
    await dialog.getByRole("radio", { name: "Svenska" }).check();
    await expectLanguage(page, "sv");
    // The dialog's own texts changed too.
    const switched = page.getByRole("dialog", { name: "Inställningar" });
    await expect(switched.getByRole("radio", { name: "Svenska" })).toBeChecked();
    await expect.poll(() => storedLanguage(page)).toBe("sv");
    await page.keyboard.press("Escape");
    await expect(page.getByRole("dialog")).toHaveCount(0);

    // One opened now starts in Swedish; a window that was already open keeps its language.
    const later = await openApp({ context, fake: { config: windowConfigs.dev } });
    await expectLanguage(later.page, "sv");
    await expectLanguage(other.page, "en");
  });

  test("shows the settings button only where a view enables it", async ({ openApp, newContext }) => {
    const cfg = await openApp({ context: await newContext(), fake: { config: windowConfigs.cfg } });
    await expect(cfg.page.getByTestId("window-title")).toBeVisible();
    await expect(cfg.page.getByRole("button", { name: "Settings" })).toHaveCount(0);
  });
});
