import i18next from "i18next";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { Translate } from "../catalogue";

// Translation functions for the tests: the real translation library with the language's texts.
// The texts are read from the locale files, not imported: the browser tests load this module
// outside the bundler, where a JSON file is no module.

const locales = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "i18n", "locales");
const texts = (lng: "en" | "sv"): object => JSON.parse(readFileSync(path.join(locales, lng, "text.json"), "utf8")) as object;

/** The translation function of a language; further text trees (a test's own) are merged in deeply. */
export function translator(lng: "en" | "sv", ...more: object[]): Translate {
  const i18n = i18next.createInstance();
  void i18n.init({
    lng,
    initAsync: false,
    resources: { [lng]: { text: texts(lng) } },
    ns: ["text"],
    defaultNS: "text",
    interpolation: { escapeValue: false },
    showSupportNotice: false,
  });
  for (const tree of more) i18n.addResourceBundle(lng, "text", tree, true, true);
  return (key, values) => i18n.t(key, values ?? {});
}

export const t = translator("en");
export const tSv = translator("sv");
