import { catalogueTexts } from "../catalogue/texts";
import { configImageTexts } from "../config-image/texts";
import { editorTexts } from "../editor/texts";
import { projectTexts } from "../project/texts";
import { toolTexts } from "./toolTexts";

// Every text has one home. A feature folder keeps the texts of the groups it owns in its own
// texts module ({en, sv}: nested groups of the "text" namespace); the locale files hold the rich
// texts and the groups that no feature folder owns. A feature's texts join here with one entry.

export type TextTree = { [name: string]: string | TextTree };

interface FeatureTexts {
  en: object;
  sv: object;
}

export const featureTexts: Record<string, FeatureTexts> = {
  catalogue: catalogueTexts,
  project: projectTexts,
  configImage: configImageTexts,
  editor: editorTexts,
  tools: toolTexts,
};

/** Merges text trees; a key (or group) that two sources define is listed in `twice`. */
export function mergeTexts(sources: object[], twice: string[] = []): TextTree {
  const out: TextTree = {};
  const into = (target: TextTree, tree: TextTree, prefix: string) => {
    for (const [name, value] of Object.entries(tree)) {
      const here = target[name];
      if (typeof value === "object" && (here === undefined || typeof here === "object")) {
        into((target[name] ??= {}) as TextTree, value, `${prefix}${name}.`);
      } else {
        if (here !== undefined) twice.push(prefix + name);
        target[name] = value;
      }
    }
  };
  for (const source of sources) into(out, source as TextTree, "");
  return out;
}

/** Keys defined by more than one source (none: the tests hold to that). */
export const keysDefinedTwice: string[] = [];

/** One language's texts: its locale files' and every feature's, merged. */
export function languageTexts(language: "en" | "sv", locale: { text: object; richtext: object }) {
  const text = mergeTexts([locale.text, ...Object.values(featureTexts).map((f) => f[language])], keysDefinedTwice);
  return { text, richtext: locale.richtext as TextTree };
}
