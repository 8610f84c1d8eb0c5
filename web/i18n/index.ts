import i18next, { type BackendModule, type i18n as I18n } from "i18next";
import { initReactI18next } from "react-i18next";
import { languageDetector, languageStorageKey } from "./detectLanguage";

export { fromCLocale, languageStorageKey } from "./detectLanguage";
export type Language = "en" | "sv";

/** Each language's texts, loaded with its own code when the window first needs them. */
const textsOf: Record<Language, () => Promise<Record<string, object>>> = {
  en: () => import("./locales/en").then(({ texts }) => texts),
  sv: () => import("./locales/sv").then(({ texts }) => texts),
};

/** Gives the translation library the texts of a language (none for a language without texts). */
const textsBackend: BackendModule = {
  type: "backend",
  init() {},
  read(language, namespace, callback) {
    const load = textsOf[language as Language];
    if (!load) return callback(null, {});
    load().then(
      (texts) => callback(null, texts[namespace] ?? {}),
      (error: unknown) => callback(error instanceof Error ? error : new Error(String(error)), null),
    );
  },
};

/**
 * The texts a language falls back on: English ones have all of their own; any other language
 * (a language without texts among them) falls back to Swedish.
 */
const fallbackOf = (code: string): Language[] => (code.split(/[-_]/)[0]?.toLowerCase() === "en" ? ["en"] : ["sv"]);

/**
 * Sets up the translation library of this window, before the first view is drawn: the language
 * comes from "?lang=", then the stored choice, then the engine's language list; a language
 * without texts (or a region of one) falls back to its base language and then to Swedish.
 */
export async function initI18n(instance: I18n = i18next): Promise<I18n> {
  await instance
    .use(languageDetector)
    .use(textsBackend)
    .use(initReactI18next)
    .init({
      // The texts are asked for at once, not a turn later: they load while the page's code is read.
      initAsync: false,
      ns: ["text", "richtext"],
      defaultNS: "text",
      fallbackLng: fallbackOf,
      debug: false,
      // The library's own notice at start would only fill the shell's log.
      showSupportNotice: false,
      interpolation: { escapeValue: false },
      react: {
        // Rich texts are built as elements, never as inner HTML.
        transKeepBasicHtmlNodesFor: ["br", "strong", "i", "em", "p"],
      },
    });
  return instance;
}

/** The language whose texts are shown ("en" or "sv"). */
export function languageInUse(instance: I18n = i18next): Language {
  return instance.resolvedLanguage === "en" ? "en" : "sv";
}

/** Switches this window's language, then stores the choice for windows opened later. */
export async function chooseLanguage(language: Language, instance: I18n = i18next): Promise<void> {
  await instance.changeLanguage(language);
  localStorage.setItem(languageStorageKey, language);
}
