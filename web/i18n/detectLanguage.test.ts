import { afterEach, describe, expect, it } from "vitest";
import i18next from "i18next";
import { detectedLanguages, languageStorageKey } from "./detectLanguage";
import { initI18n, languageInUse } from "./index";

// The languages a window may start in: "?lang=" (in the fragment's query when the address has
// none), the stored choice, then the engine's languages; the translation library takes the first.

const address = location.href;

function page(at: string, stored: string | undefined, engine: string[]) {
  history.replaceState(null, "", at);
  if (stored === undefined) localStorage.removeItem(languageStorageKey);
  else localStorage.setItem(languageStorageKey, stored);
  Object.defineProperty(navigator, "languages", { value: engine, configurable: true });
  Object.defineProperty(navigator, "language", { value: engine[0] ?? "", configurable: true });
}

afterEach(() => {
  history.replaceState(null, "", address);
  localStorage.removeItem(languageStorageKey);
  delete (navigator as { languages?: unknown }).languages;
  delete (navigator as { language?: unknown }).language;
});

describe("the window's language", () => {
  it.each([
    // address, stored, engine languages, detected
    ["/?lang=en", "sv", ["de-DE"], ["en", "sv", "de-DE", "de-DE"]],
    ["/?x=1&lang=%73v&y", undefined, ["en-US", "en"], ["sv", "en-US", "en", "en-US"]],
    ["/?lang=en&lang=sv", undefined, ["en-US"], ["sv", "en-US", "en-US"]],
    ["/#/?page=result&lang=sv", "en", ["en-US"], ["sv", "en", "en-US", "en-US"]],
    ["/?page=1#/?lang=sv", undefined, ["en-US"], ["en-US", "en-US"]],
    ["/?lang=", "C.UTF-8", ["C"], ["en-US", "en-US", "en-US"]],
    ["/?lang=%3Cb%3Ex%3C/b%3E", "__proto__", ["sv-SE"], ["sv-SE", "sv-SE"]],
    ["/?lang=%E0%A4%A", "en..x", ["sv_SE"], ["sv_SE", "sv_SE"]],
  ])("at %s, stored %s, engine %j: %j", (at, stored, engine, detected) => {
    page(at, stored, engine);
    expect(detectedLanguages()).toEqual(detected);
  });

  it.each([
    // address, stored, engine languages, shown, stored afterwards
    ["/", undefined, ["en-GB"], "en", "en-GB"],
    ["/", undefined, ["de-DE", "en-US"], "sv", "de-DE"],
    ["/?lang=en", "sv", ["sv-SE"], "en", "en"],
    ["/", "C", ["sv-SE"], "en", "en-US"],
  ])("at %s, stored %s, engine %j: shows %s and stores %s", async (at, stored, engine, shown, kept) => {
    page(at, stored, engine);
    const instance = await initI18n(i18next.createInstance());
    expect(languageInUse(instance)).toBe(shown);
    expect(localStorage.getItem(languageStorageKey)).toBe(kept);
  });
});
