import type { LanguageDetectorModule } from "i18next";

// Which language a window starts in, from what its page knows as it starts: "?lang=" in the
// page's address (in the fragment's query when the address has none of its own: the developer
// router keeps its pages there), the choice stored for every window, then the engine's language
// list (the user's, from the locale). The translation library takes the first of them that it
// can use; the one it took is stored for the next windows.

/** Local-storage key of the chosen language, shared by every window. */
export const languageStorageKey = "i18nextLng";

/** The query parameter of the page's address that names a language. */
const queryKey = "lang";

/**
 * The C locale's language is English: an engine that names the C (or POSIX) locale's language
 * "C" (an earlier shell let it, and the page stored that) reads as "en-US".
 */
export function fromCLocale(language: string): string {
  return /^(c|posix)([.@].*)?$/i.test(language) ? "en-US" : language;
}

/** A language code that can be nothing but one (no markup, quotes or blanks, no object key). */
const isLanguageCode = (code: string) =>
  /^[A-Za-z0-9_@.-]{1,128}$/.test(code) && !code.includes("..") && !["__proto__", "constructor", "prototype"].includes(code);

function decoded(value: string): string {
  try {
    return decodeURIComponent(value);
  } catch {
    return value;
  }
}

/** The last "lang=" of the address's query (or of its fragment's, when it has none). */
function fromAddress(): string | undefined {
  let { search } = window.location;
  const { hash } = window.location;
  if (!search && hash.includes("?")) search = hash.substring(hash.indexOf("?"));
  let found: string | undefined;
  for (const param of search.substring(1).split("&")) {
    const at = param.indexOf("=");
    if (at > 0 && param.substring(0, at) === queryKey) found = decoded(param.substring(at + 1));
  }
  return found;
}

let storageWorks: boolean | undefined;
/** Whether the page may use its local storage (a page without it starts from the engine's languages). */
function storage(): Storage | undefined {
  if (storageWorks === undefined) {
    try {
      const probe = "i18next.translate.boo";
      window.localStorage.setItem(probe, "foo");
      window.localStorage.removeItem(probe);
      storageWorks = true;
    } catch {
      storageWorks = false;
    }
  }
  return storageWorks ? window.localStorage : undefined;
}

/** The engine's languages, the user's first. */
function fromEngine(): string[] {
  const { languages, language } = navigator;
  const userLanguage = (navigator as { userLanguage?: string }).userLanguage;
  return [...(languages ?? []), ...(userLanguage ? [userLanguage] : []), ...(language ? [language] : [])];
}

/** The languages a window may start in, the first choice first. */
export function detectedLanguages(): string[] {
  const found = [fromAddress(), storage()?.getItem(languageStorageKey), ...fromEngine()];
  return found.filter((code): code is string => !!code && isLanguageCode(code)).map(fromCLocale);
}

/** Stores the language that a window took, for the windows opened after it. */
function storeLanguage(language: string): void {
  if (language === "cimode") return;
  storage()?.setItem(languageStorageKey, language);
}

/** The window's language detection, for the translation library. */
export const languageDetector: LanguageDetectorModule = {
  type: "languageDetector",
  detect: detectedLanguages,
  cacheUserLanguage: storeLanguage,
};
