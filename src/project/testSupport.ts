import i18next from "i18next";
import type { Translate } from "../catalogue";
import { projectTexts } from "./texts";

// Translation functions for the tests: the real translation library with this folder's texts and
// the shared component names that the default names use.

const shared = {
  en: { component: { damper: { one: "Damper" }, alarm: { one: "Alarm" }, io: { input: "Input", output: "Output", relay: "Relay" } } },
  sv: { component: { damper: { one: "Spjäll" }, alarm: { one: "Larm" }, io: { input: "Ingång", output: "Utgång", relay: "Relä" } } },
};

/** The translation function of a language; further text trees (of other folders) are merged in deeply. */
export function translator(lng: "en" | "sv", ...more: object[]): Translate {
  const i18n = i18next.createInstance();
  void i18n.init({
    lng,
    initAsync: false,
    resources: { [lng]: { text: { ...projectTexts[lng], ...shared[lng] } } },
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
