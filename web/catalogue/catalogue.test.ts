import { describe, expect, it } from "vitest";
import {
  candidateModelKeys,
  damperModelKeys,
  damperNumbers,
  deviceDisplayName,
  deviceText,
  familyDisplayNames,
  firstModelKeyWithPrefix,
  highGroupsAllowed,
  ioModelKeys,
  isDamperModel,
  isIoModel,
  modelKeys,
  modelKeysWithPrefix,
  moduleModels,
  type ModelKey,
} from "./models";
import {
  allActionOptions,
  damperModelOptions,
  defaultFunctionTest,
  functionTestOptions,
  ioModelOptions,
  isProjectModel,
  languageOptions,
  pinPattern,
  projectAddresses,
  projectModelKeys,
  projectTextPattern,
  watchdogPattern,
  weekdays,
} from "./project";

const t = (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key);
const name = (key: ModelKey) => moduleModels[key].dispName;

describe("the catalogue", () => {
  it("holds every model with its kind, counts, release state and high-group rule", () => {
    // key, dampers, io [selectable, inputs, outputs, relays], released, high groups
    const table: [ModelKey, number | undefined, number[] | undefined, boolean, boolean][] = [
      ["GTW", undefined, undefined, true, true],
      ["CTR", undefined, undefined, true, true],
      ["IOA", undefined, [4, 0, 0, 0], true, true],
      ["IOB", undefined, [0, 14, 7, 0], true, false],
      ["IOC", undefined, [64, 0, 0, 0], true, false],
      ["IOD", undefined, [4, 0, 0, 4], true, true],
      ["DMB-1", 1, undefined, false, true],
      ["DMB-2", 2, undefined, false, true],
      ["DMB-3", 1, undefined, false, true],
      ["DMA-0_004", 2, undefined, true, true],
      ["DMA-0_108", 2, undefined, true, true],
      ["DMA-0_109", 2, undefined, true, true],
      ["DMA-1_004", 1, undefined, true, true],
      ["DMA-1_015", 1, undefined, true, true],
      ["DMA-1_021", 1, undefined, true, true],
      ["DMA-1_022", 1, undefined, true, true],
      ["DMA-1_108", 1, undefined, true, true],
      ["DMA-1_109", 1, undefined, true, true],
    ];
    expect(table.map(([key]) => key)).toEqual([...modelKeys]);
    for (const [key, dampers, io, released, high] of table) {
      const m = moduleModels[key];
      expect({ key, dampers: m.dampers, io: m.io && Object.values(m.io), released: m.isReleased, high: highGroupsAllowed(key) }).toEqual({
        key,
        dampers,
        io,
        released,
        high,
      });
      expect(m.dispName).not.toBe("");
    }
  });

  it("keeps its lookup order and the lists by kind", () => {
    expect(Object.keys(moduleModels)).toEqual([
      ...modelKeys.filter((k) => k.startsWith("DMA")),
      "DMB-1",
      "DMB-2",
      "DMB-3",
      "GTW",
      "CTR",
      "IOA",
      "IOB",
      "IOC",
      "IOD",
    ]);
    expect(damperModelKeys).toEqual(modelKeys.filter((k) => moduleModels[k].dampers !== undefined));
    expect(ioModelKeys).toEqual(modelKeys.filter((k) => moduleModels[k].io !== undefined));
  });

  it("has the editor texts of each kind, and product numbers that find the project models first", () => {
    for (const key of ["GTW", "CTR"] as const) {
      const { velmoraEditorProductName, velmoraEditorHintText, velmoraEditorHelpText } = moduleModels[key];
      expect([velmoraEditorProductName, velmoraEditorHintText, velmoraEditorHelpText]).toEqual(["", "", ""]);
    }
    for (const key of damperModelKeys) {
      const parts = moduleModels[key].velmoraEditorHelpText.split("{$SVE}");
      expect(parts).toHaveLength(2);
      expect(parts.every((p) => p.length > 0)).toBe(true);
    }
    for (const key of ioModelKeys) {
      expect(moduleModels[key].velmoraEditorHelpText).toMatch(/^[^{]+$/);
      expect(moduleModels[key].velmoraEditorHintText).not.toBe("");
    }
    // A project file names its modules by product number; the reader takes the first entry.
    const entries = Object.entries(moduleModels);
    for (const key of projectModelKeys) {
      const product = moduleModels[key].velmoraEditorProductName;
      expect(product).not.toBe("");
      expect(entries.find(([, m]) => m.velmoraEditorProductName === product)?.[0]).toBe(key);
    }
  });
});

describe("predicates", () => {
  it.each([
    ["DMA-1_004", true, false, true],
    ["DMA-0_108", true, false, false],
    ["DMB-2", true, false, false],
    ["IOC", false, true, true],
    ["IOD", false, true, true],
    ["GTW", false, false, false],
    ["CTR", false, false, false],
    ["DMA", false, false, false],
    ["ioa", false, false, false],
    ["", false, false, false],
    ["toString", false, false, false],
  ])("%s: damper %s, I/O %s, project %s", (key, damper, io, project) => {
    expect([isDamperModel(key), isIoModel(key), isProjectModel(key)]).toEqual([damper, io, project]);
  });

  it("finds keys by prefix in catalogue order", () => {
    expect(modelKeysWithPrefix("DMA-1")).toEqual(["DMA-1_004", "DMA-1_015", "DMA-1_021", "DMA-1_022", "DMA-1_108", "DMA-1_109"]);
    expect(modelKeysWithPrefix("IO")).toEqual(["IOA", "IOB", "IOC", "IOD"]);
    expect(modelKeysWithPrefix("X")).toEqual([]);
    expect(firstModelKeyWithPrefix("DMA-1")).toBe("DMA-1_004");
    expect(firstModelKeyWithPrefix("DMB")).toBe("DMB-1");
    expect(firstModelKeyWithPrefix("X")).toBeUndefined();
  });

  it("numbers the dampers of damper models only", () => {
    expect(damperNumbers("DMA-1_004")).toEqual([1]);
    expect(damperNumbers("DMA-0_004")).toEqual([1, 2]);
    expect(damperNumbers("DMB-2")).toEqual([1, 2]);
    expect(() => damperNumbers("IOA")).toThrow(new Error("Unhandled case: undefined"));
  });
});

describe("module texts from what a module reports", () => {
  it.each([
    ["DMA", 1, 21, "DMA-1:021"],
    ["DMA", 1, 4, "DMA-1"],
    ["DMA", 0, 4, "DMA"],
    ["DMA", 0, 0, "DMA"],
    ["IOB", undefined, 108, "IOB:108"],
    ["DMA", 2, undefined, "DMA-2"],
    ["XYZ", 12, 1234, "XYZ-12:1234"],
  ])("deviceText(%s, %s, %s) is %s", (d, v, o, text) => {
    expect(deviceText(d, v, o)).toBe(text);
  });

  it.each<[string | undefined, number | undefined, number | undefined, string]>([
    [undefined, undefined, undefined, "common.vadu.deviceDisplayName.unknownWitoutArticleId"],
    ["", 1, 4, "common.vadu.deviceDisplayName.unknownWitoutArticleId"],
    ["GTW", 3, 21, name("GTW")],
    ["GTV", undefined, undefined, name("GTW")],
    ["CTR", 0, 0, name("CTR")],
    ["IOB", 0, 108, name("IOB")],
    ["IOD", undefined, undefined, name("IOD")],
    ["DMB", 3, 4, name("DMB-3")],
    ["DMB", 2, 21, name("DMB-2") + " - 021"],
    ["DMB", 0, undefined, name("DMB-1")],
    ["DMB", 1, 4, familyDisplayNames.DMB],
    ["DMB", undefined, 7, familyDisplayNames.DMB + " - 007"],
    ["DMA", 1, 21, name("DMA-1_004") + " - 021"],
    ["DMA", 0, 108, name("DMA-0_004") + " - 108"],
    ["DMA", 0, 4, name("DMA-0_004")],
    ["DMA", 2, 0, familyDisplayNames.DMA],
    ["DMC", 1, 21, "DMC"],
    ["PNA", undefined, undefined, "PNA"],
    ["XYZ", 1, 21, 'common.vadu.deviceDisplayName.unknownWithDevice {"device":"XYZ-1:021"}'],
    ["DMA-1_004", undefined, undefined, 'common.vadu.deviceDisplayName.unknownWithDevice {"device":"DMA-1_004"}'],
  ])("deviceDisplayName(%s, %s, %s) is %s", (d, v, o, text) => {
    expect(deviceDisplayName(d, v, o, t)).toBe(text);
  });

  it("names each older model of its own", () => {
    const names = ["NPA", "NPB", "OUA", "OUB", "OUC", "IOH", "IOJ", "IOK"].map((d) => deviceDisplayName(d, 1, 21, t));
    expect(new Set(names).size).toBe(names.length);
    expect(names.filter((n) => n.startsWith("common.") || n.includes(" - "))).toEqual([]);
  });

  it.each<[string | undefined, number | undefined, number | undefined, string[], string | undefined]>([
    ["DMA", 1, 21, ["DMA-1_021", "DMA-1_004", "DMA-1", "DMA"], "DMA-1_004"],
    ["DMA", 0, 108, ["DMA-0_108", "DMA-0_004", "DMA-0", "DMA"], "DMA-0_004"],
    ["DMA", 0, undefined, ["DMA-0_004", "DMA-0", "DMA"], "DMA-0_004"],
    ["DMA", undefined, 21, ["DMA"], undefined],
    ["IOA", undefined, undefined, ["IOA"], "IOA"],
    ["IOB", 0, 108, ["IOB-0_108", "IOB-0", "IOB"], "IOB"],
    ["DMB", 2, 4, ["DMB-2_004", "DMB-2", "DMB"], undefined],
    [undefined, 1, 4, [], undefined],
  ])("candidateModelKeys(%s, %s, %s) is %j, taken as %s", (d, v, o, keys, project) => {
    const candidates = candidateModelKeys(d, v, o);
    expect(candidates).toEqual(keys);
    expect(candidates.find(isProjectModel)).toBe(project);
  });
});

describe("project constants and choice lists", () => {
  it("lists the project addresses group by group, without the central unit's station", () => {
    const text = projectAddresses.map((a) => `${a.group}:${a.station}`);
    expect(text).toHaveLength(236);
    expect([text[0], text[58], text[59], text[235]]).toEqual(["0:1", "0:59", "61:1", "63:59"]);
    expect(projectAddresses.some((a) => a.station === 60)).toBe(false);
  });

  it.each([
    [watchdogPattern, ["0", "10", "45", "59", "60"], ["5", "09", "61", "00", "", "100", " 10"]],
    [pinPattern, ["0000", "1234"], ["123", "12345", "12a4", ""]],
    [projectTextPattern, ["Brandcell 1", "Åäö ÅÄÖ", "~!{}"], ["", "é", "Tab\there", "line\n"]],
  ])("%s accepts and refuses", (pattern, good, bad) => {
    expect(good.filter((s) => !pattern.test(s))).toEqual([]);
    expect(bad.filter((s) => pattern.test(s))).toEqual([]);
  });

  it("has the weekday bits and the default function test", () => {
    expect(weekdays.map((d) => [d.name, d.bit, d.label])).toEqual([
      ["monday", 1, "common.day.monday"],
      ["tuesday", 2, "common.day.tuesday"],
      ["wednesday", 4, "common.day.wednesday"],
      ["thursday", 8, "common.day.thursday"],
      ["friday", 16, "common.day.friday"],
      ["saturday", 32, "common.day.saturday"],
      ["sunday", 64, "common.day.sunday"],
    ]);
    expect(defaultFunctionTest).toEqual({
      option: "weekly_schedule",
      selectedDays: ["monday", "wednesday", "friday", "sunday"],
      selectedTime: "12:00",
    });
  });

  it("offers the project models in their own order", () => {
    expect(projectModelKeys).toEqual(["DMA-1_004", "DMA-0_004", "IOA", "IOC", "IOB", "IOD"]);
    expect(damperModelOptions).toEqual([
      { label: name("DMA-1_004"), value: "DMA-1_004" },
      { label: name("DMA-0_004"), value: "DMA-0_004" },
    ]);
    for (const allow of [false, true]) {
      expect(ioModelOptions(allow).map((o) => o.value)).toEqual(["IOA", "IOC", "IOB", "IOD"]);
    }
    expect(ioModelOptions(false, ["IOD", "IOA"]).map((o) => o.label)).toEqual([name("IOD"), name("IOA")]);
  });

  it("offers unreleased models only while they are allowed", () => {
    const list: ModelKey[] = ["DMB-2", "IOB", "DMB-1"];
    expect(ioModelOptions(false, list).map((o) => o.value)).toEqual(["IOB"]);
    expect(ioModelOptions(true, list).map((o) => o.value)).toEqual(list);
  });

  it("orders the fixed choice lists", () => {
    expect(languageOptions.map((o) => o.value)).toEqual(["Swedish", "English"]);
    expect(functionTestOptions.map((o) => o.value)).toEqual(["modbus_input", "weekly_schedule"]);
    expect(allActionOptions.map((o) => [o.value, o.type])).toEqual([
      ["Fire Alarm Output", "output"],
      ["Fire Alarm Input", "input"],
    ]);
  });
});
