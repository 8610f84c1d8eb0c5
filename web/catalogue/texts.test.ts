import i18next from "i18next";
import { describe, expect, it } from "vitest";
import { dataPointNames, displayNameKey } from "../datapoints/operations";
import { resources } from "../i18n/resources";
import { modelKeys, moduleModels } from "./models";
import { damperTableHeaders, functionTestOptions, ioTableHeaders, moduleTabs, noFunctionOption, allActionOptions } from "./project";

/** The dotted keys of a nested text tree, each with its text. */
function flattenTexts(tree: object, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [name, value] of Object.entries(tree)) {
    if (typeof value === "string") out.set(prefix + name, value);
    else for (const [k, v] of flattenTexts(value as object, `${prefix}${name}.`)) out.set(k, v);
  }
  return out;
}

const en = flattenTexts(resources.en.text);
const sv = flattenTexts(resources.sv.text);

describe("catalogue texts", () => {
  it("name the variants of a damper module as its one-damper and two-damper models", () => {
    for (const texts of [en, sv]) {
      expect(texts.get("data_point.enum_values.variant.orla")).toBe(moduleModels["DMA-1_004"].dispName);
      expect(texts.get("data_point.enum_values.variant.peva")).toBe(moduleModels["DMA-0_004"].dispName);
    }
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
    await i18n.init({ lng: "sv", resources: { sv: { text: resources.sv.text } }, ns: ["text"], defaultNS: "text" });
    expect(i18n.t("common.vadu.device.DMA-1_022.description")).toBe("Spjällmodul med extern knapp");
  });

  it("names every data point in both languages, and only those", () => {
    const keys = new Set(modelKeys.flatMap(dataPointNames).map((name) => displayNameKey(name).key));
    expect(keys.size).toBe(166);
    const shown = [...en.keys()]
      .filter((k) => k.startsWith("data_point.display_name."))
      .map((k) => k.slice("data_point.display_name.".length));
    expect(shown.sort()).toEqual([...keys].sort());
    expect([...en.keys()].filter((k) => k.startsWith("data_point.")).length).toBe(187);
    expect([...en.keys()].filter((k) => k.startsWith("datapoint_list.")).length).toBe(10);
  });

  it.each([
    ["data_point.display_name.statusFlagDamper#Open", "Damper {{numbers.0}} - open"],
    ["data_point.display_name.analogOutputDamper#", "Analog output damper {{numbers.0}}"],
    ["data_point.display_name.digitalIo#", "Digital I/O {{numbers.0}}"],
    ["data_point.display_name.digitalInput#Counter", "Digital input {{numbers.0}} - counter "],
    ["data_point.display_name.analog#ConfigHighThreshold", "Analog {{numbers.0}} config - high threshhold"],
    ["data_point.display_name.groupAddress", "VADU address first half (XX:__)"],
    ["data_point.display_name.stationAddress", "VADU address seacond half (__:XX)"],
    ["data_point.display_name.reboot", "Reboot"],
    ["data_point.display_name.identificationBlink", "Identification blink"],
    ["data_point.display_name.watchdogTimeout", "Watchdog timeout"],
    ["data_point.unit.cubicMetersPerSecond", "{{value}}m³/s"],
    ["data_point.enum_values.baudrate.19200Bps", "19200"],
    ["data_point.enum_values.analogInputType.0To10Volt", "0 to 10V"],
    ["data_point.watchdog_disabled", "off"],
  ])("%s is %j in English", (key, text) => {
    expect(en.get(key)).toBe(text);
  });

  it("keeps the units the same in Swedish", () => {
    const units = (texts: Map<string, string>) => [...texts].filter(([k]) => k.startsWith("data_point.unit."));
    expect(units(sv)).toEqual(units(en));
  });
});
