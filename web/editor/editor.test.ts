import { describe, expect, it } from "vitest";
import type { VaduBusConnection } from "../client";
import { configToCfgText } from "../cfg/codec";
import { encodeConfigImage } from "../config-image";
import { workedExample } from "../config-image/testSupport";
import { newModule, type ProjectModule } from "../project";
import { translator } from "../project/testSupport";
import { centralCfgText, readFromCentral } from "./central";
import { candidateModelKeys, evaluateScan, unscannedEntries, unscannedSummary, withoutStale } from "./scan";
import { moduleSections } from "./sections";
import { failedAt, info, walk } from "./testSupport";

const t = translator("en", {
  common: { vadu: { error: { silent: "Silent", networkError: "Network error", invalidReply: "Invalid VADU reply" } } },
});
describe("bus scan", () => {
  it.each([
    [
      ["DMA", 1, 108],
      ["DMA-1_108", "DMA-1_004", "DMA-1", "DMA"],
    ],
    [
      ["DMA", 0, undefined],
      ["DMA-0_004", "DMA-0", "DMA"],
    ],
    [
      ["GTW", 0, 5],
      ["GTW-0_005", "GTW-0", "GTW"],
    ],
    [["IOB", undefined, undefined], ["IOB"]],
    [[undefined, 1, 2], []],
  ] as const)("candidates of %j", ([d, va, o], expected) => {
    expect(candidateModelKeys(d, va, o)).toEqual(expected);
  });

  it("counts progress against 252 addresses, skips high stations and lists unknown models", () => {
    const modules = { "0:1": info("DMA", 1, 108), "0:2": info("IOB", 3, 7), "0:3": info("GTW", 0, 5), "0:60": info("CTR", 1, 1) };
    const half = evaluateScan(walk(126, modules), t);
    expect(half).toMatchObject({ step: "scanning", progress: 0.5 });
    const done = evaluateScan(walk(252, modules), t);
    expect(done.step).toBe("success");
    expect(done.lastAddr).toEqual({ group: 63, station: 63 });
    expect(done.unknownModules).toEqual([["GTW-0_005", 1]]);
    expect(done.project.modules.map((m) => [m.deviceType, m.address])).toEqual([
      ["DMA-1_004", { group: 0, station: 1 }],
      ["IOB", { group: 0, station: 2 }],
    ]);
    expect(done.project.fireCells.map((c) => c.id)).toEqual([1]);
    expect(evaluateScan(walk(252, { "0:3": info("GTW", 0, 5) }), t).step).toBe("failure");
    const noType = { ...info("x"), deviceType: "none" as const };
    expect(() => evaluateScan(walk(3, { "0:2": noType }), t)).toThrow("Module at 00:02 has a device type of 'none'.");
  });

  it.each([
    ["a bus that answered everywhere", {}, "success", [], []],
    ["errors above station 59 only", { "0:60": failedAt("network-error"), "63:63": failedAt("invalid-reply") }, "success", [], []],
    [
      "a gateway lost after two addresses",
      Object.fromEntries(
        [0, 61, 62, 63].flatMap((g) => Array.from({ length: 63 }, (_, i) => [`${g}:${i + 1}`, failedAt("network-error")])).slice(2),
      ),
      "incomplete",
      [["networkError", 234]],
      ["Network error: 234"],
    ],
    [
      "two kinds of errors",
      { "0:5": failedAt("invalid-reply"), "0:6": failedAt("network-error"), "61:7": failedAt("network-error") },
      "incomplete",
      [
        ["networkError", 2],
        ["invalidReply", 1],
      ],
      ["Network error: 2", "Invalid VADU reply: 1"],
    ],
  ] as const)("says which addresses a scan could not reach: %s", (_, failed, step, unscanned, reasons) => {
    const result = evaluateScan(walk(252, { "0:1": info("DMA", 1, 4), ...failed }), t);
    expect(result.step).toBe(step);
    expect(result.unscanned).toEqual(unscanned);
    const total = unscanned.reduce((sum: number, [, n]) => sum + n, 0);
    expect(unscannedSummary(result.unscanned, t)).toEqual({ addresses: total, reasons });
    // What was reached is still there.
    expect(result.project.modules.map((m) => m.address)).toEqual([{ group: 0, station: 1 }]);
  });

  it("reports a scan that reached no module for errors as incomplete, not as nothing found", () => {
    expect(evaluateScan(walk(252, { "0:9": failedAt("network-error") }), t)).toMatchObject({
      step: "incomplete",
      unscanned: [["networkError", 1]],
    });
  });

  it("tried again, sets the failed addresses aside until the agent has asked them again", () => {
    const before = walk(252, { "0:5": failedAt("network-error", 1), "0:6": failedAt("invalid-reply", 1) });
    const stale = unscannedEntries(before);
    expect([...stale.keys()]).toEqual(["0:5", "0:6"]);
    const again = evaluateScan(withoutStale(before, stale), t);
    expect(again).toMatchObject({ step: "scanning", progress: 250 / 252, unscanned: [] });
    // 00:05 asked again and answered; 00:06 asked again and failed again.
    const later = walk(252, { "0:5": info("IOA"), "0:6": failedAt("invalid-reply", 2) });
    expect(evaluateScan(withoutStale(later, stale), t)).toMatchObject({
      step: "incomplete",
      progress: 1,
      unscanned: [["invalidReply", 1]],
    });
    expect(withoutStale(before, new Map())).toBe(before);
  });
});

const at = (key: "DMA-1_004" | "IOA", group: number, station: number): ProjectModule => newModule(key, { group, station }, [1], t);
const shape = (modules: ProjectModule[], tab: Parameters<typeof moduleSections>[1] = "all") =>
  moduleSections(modules, tab).map((s) => [
    s.type,
    s.rows.map((r) => (r.type === "gap" ? `gap ${r.emptyCount}/${r.damperCount}/${r.ioCount}` : "m")),
  ]);

describe("module sections", () => {
  it("gaps before and between modules of one section; none after the last module or between sections", () => {
    expect(shape([at("DMA-1_004", 0, 5)])).toEqual([["damperModules", ["gap 4/0/0", "m"]]]);
    expect(shape([at("DMA-1_004", 0, 1), at("DMA-1_004", 0, 2), at("DMA-1_004", 0, 3)])).toEqual([["damperModules", ["m", "m", "m"]]]);
    expect(shape([at("DMA-1_004", 0, 1), at("IOA", 0, 4), at("IOA", 0, 6)])).toEqual([
      ["damperModules", ["m"]],
      ["ioModules", ["m", "gap 1/0/0", "m"]],
    ]);
    expect(shape([at("DMA-1_004", 0, 1), at("IOA", 0, 2), at("DMA-1_004", 0, 3)], "damperModules")).toEqual([
      ["damperModules", ["m", "gap 0/0/1", "m"]],
    ]);
    const first = moduleSections([at("DMA-1_004", 0, 3)], "all")[0]!.rows[0]!;
    expect(first).toMatchObject({ type: "gap", emptyAddress: { group: 0, station: 1 } });
  });
});

/** A bus connection that answers the central unit's type enquiry and EEPROM words. */
function fakeCentral(type: string, words: Record<number, number>, failAt?: number) {
  const requested: number[] = [];
  const bus = {
    getTypeEnquiry: async () => ({ type: "ok" as const, value: type }),
    getParameter: async (_u: unknown, _m: unknown, n: number) => {
      requested.push(n);
      if (n === failAt) return { type: "error" as const, error: "silent" as const };
      return { type: "ok" as const, value: words[n] ?? 0 };
    },
  } as unknown as VaduBusConnection;
  return { bus, requested };
}

describe("central unit", () => {
  const image = encodeConfigImage(workedExample());
  const words = Object.fromEntries(image.flatMap((w, i) => (w === undefined ? [] : [[i, w]])));

  it("reads exactly the decoder's words, once each, and opens the project", async () => {
    const { bus, requested } = fakeCentral("CTR 1.0", words);
    const state = await readFromCentral(bus, t);
    expect(state.type).toBe("success");
    if (state.type !== "success") return;
    expect(state.project.modules.map((m) => m.deviceType)).toEqual(["DMA-1_004", "IOA"]);
    expect(new Set(requested).size).toBe(requested.length);
    expect(requested.slice(0, 3)).toEqual([256, 257, 258]);
  });

  it("refuses another model without reading, and ends with the bus error of a failed word", async () => {
    const other = fakeCentral("DMA-1", words);
    expect(await readFromCentral(other.bus, t)).toEqual({
      type: "failure",
      notes: [{ key: "note-0", message: "You can only read from a Velmora Central central unit." }],
    });
    expect(other.requested).toEqual([]);
    const failing = fakeCentral("CTR", words, 258);
    const state = await readFromCentral(failing.bus, t);
    expect(state).toMatchObject({ type: "failure", notes: [{ message: "An error occured: Silent" }] });
  });

  it("writes the velmoraConfig text and refuses what the encoder refuses", async () => {
    const { bus } = fakeCentral("CTR", {});
    expect(await centralCfgText(bus, workedExample(), t)).toEqual({ text: configToCfgText(image, "velmoraConfig") });
    const wrong = workedExample();
    wrong.modules[0] = { ...wrong.modules[0]!, deviceType: "IOA" } as ProjectModule;
    expect(await centralCfgText(bus, wrong, t)).toEqual({ error: expect.any(String) });
  });
});
