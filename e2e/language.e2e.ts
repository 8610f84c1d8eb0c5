import { describe, expect, it } from "vitest";
import { newContext, openApp } from "./support/app";
import { windowConfigs } from "./support/configs";

const english = "Open logs";
const swedish = "Öppna loggar";

async function shownLanguage(page: import("playwright-core").Page) {
  const button = page.locator("nav button");
  await button.waitFor();
  const text = await button.innerText();
  return text === english ? "en" : text === swedish ? "sv" : text;
}

describe("language", () => {
  it.each([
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
  ])("query %s, stored %s, browser %s: shows %s", async (query, stored, locale, shown, cached) => {
    const app = await openApp({
      locale,
      query,
      storage: stored ? { i18nextLng: stored } : {},
      fake: { config: windowConfigs.dev },
    });
    try {
      await expect(shownLanguage(app.page)).resolves.toBe(shown);
      await expect(app.page.evaluate(() => localStorage.getItem("i18nextLng"))).resolves.toBe(cached);
    } finally {
      await app.close();
    }
  });

  it("the settings dialog switches this window at once and stores the choice for later windows", async () => {
    const context = await newContext("en-US");
    try {
      const first = await openApp({ context, fake: { config: windowConfigs.dev } });
      const other = await openApp({ context, fake: { config: windowConfigs.dev } });
      const { page } = first;
      await expect(shownLanguage(page)).resolves.toBe("en");
      await page.getByRole("button", { name: "Settings" }).click();
      const dialog = page.getByRole("dialog", { name: "Settings" });
      await dialog.waitFor();
      await expect(dialog.getByRole("heading", { name: "Language" }).count()).resolves.toBe(1);
      const englishRadio = dialog.getByRole("radio", { name: "English" });
      const swedishRadio = dialog.getByRole("radio", { name: "Svenska" });
      await expect(englishRadio.isChecked()).resolves.toBe(true);
      await swedishRadio.check();
      await expect.poll(() => shownLanguage(page)).toBe("sv");
      // The dialog's own texts changed too.
      const switched = page.getByRole("dialog", { name: "Inställningar" });
      await expect(switched.getByRole("radio", { name: "Svenska" }).isChecked()).resolves.toBe(true);
      await expect(page.evaluate(() => localStorage.getItem("i18nextLng"))).resolves.toBe("sv");
      await page.keyboard.press("Escape");
      await expect.poll(() => page.getByRole("dialog").count()).toBe(0);

      // A window that was already open keeps its language; one opened now starts in Swedish.
      await expect(shownLanguage(other.page)).resolves.toBe("en");
      const later = await openApp({ context, fake: { config: windowConfigs.dev } });
      await expect(shownLanguage(later.page)).resolves.toBe("sv");
    } finally {
      await context.close();
    }
  });

  it("shows the settings button only where a view enables it", async () => {
    const context = await newContext();
    try {
      const cfg = await openApp({ context, fake: { config: windowConfigs.cfg } });
      await cfg.page.getByTestId("window-title").waitFor();
      await expect(cfg.page.getByRole("button", { name: "Settings" }).count()).resolves.toBe(0);
    } finally {
      await context.close();
    }
  });
});
