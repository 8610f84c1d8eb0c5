import i18next from "i18next";
import { describe, expect, it } from "vitest";
import { modelKeys } from "./models";
import { damperTableHeaders, functionTestOptions, ioTableHeaders, moduleTabs, noFunctionOption, allActionOptions } from "./project";
import { catalogueTexts } from "./texts";

/** The dotted keys of a nested text tree, each with its text. */
function flattenTexts(tree: object, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [name, value] of Object.entries(tree)) {
    if (typeof value === "string") out.set(prefix + name, value);
    else for (const [k, v] of flattenTexts(value as object, `${prefix}${name}.`)) out.set(k, v);
  }
  return out;
}

const en = flattenTexts(catalogueTexts.en);
const sv = flattenTexts(catalogueTexts.sv);

describe("catalogue texts", () => {
  it("has the same keys in both languages, none of them empty", () => {
    expect([...sv.keys()]).toEqual([...en.keys()]);
    expect([...en, ...sv].filter(([, text]) => text === "")).toEqual([]);
  });

  it("describes every model but the earlier damper modules", () => {
    const wanted = modelKeys.filter((k) => !k.startsWith("DMB")).map((k) => `common.vadu.device.${k}.description`);
    expect(wanted.filter((k) => !en.has(k))).toEqual([]);
    expect([...en.keys()].filter((k) => k.startsWith("common.vadu.device.")).length).toBe(15);
  });

  it("has the labels of the project choice lists", () => {
    const labels = [
      ...moduleTabs.map((o) => o.label),
      ...functionTestOptions.map((o) => o.label),
      ...allActionOptions.map((o) => o.label),
      noFunctionOption.label,
      ...damperTableHeaders,
      ...ioTableHeaders,
    ].filter((k) => k.startsWith("velmora_configurator."));
    expect(labels.filter((k) => !en.has(k))).toEqual([]);
  });

  it("resolves model keys with dashes and underscores through the translation library", async () => {
    const i18n = i18next.createInstance();
    await i18n.init({ lng: "sv", resources: { sv: { text: catalogueTexts.sv } }, ns: ["text"], defaultNS: "text" });
    expect(i18n.t("common.vadu.device.DMA-1_022.description")).toBe("Spjällmodul med extern knapp");
  });
});
