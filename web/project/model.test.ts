import { describe, expect, it } from "vitest";
import type { IoModelKey } from "../catalogue";
import {
  alarmDefaultName,
  connectionActionOptions,
  connectionDefaultName,
  connectionLabel,
  damperDefaultName,
  defaultConnections,
  emptyProject,
  newModule,
  newUuid,
  projectStatistics,
  type IoConnection,
  type IoConnectionType,
  type ProjectModule,
} from "./model";
import { t, tSv } from "./testSupport";

const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

/** A connection as "type position in:param.bit out:param.bit". */
const describeConnection = (c: IoConnection) =>
  [
    c.type + c.position,
    c.type === "input" || c.type === "selectable" ? `in:${c.inputParameter}.${c.inputBit}` : "",
    c.type !== "input" ? `out:${c.outputParameter}.${c.outputBit}` : "",
  ]
    .filter(Boolean)
    .join(" ");

describe("new records", () => {
  it("makes damper modules with named, enabled dampers and a switched-off alarm point", () => {
    const one = newModule("DMA-1_004", { group: 0, station: 5 }, [3], t);
    expect(one).toEqual({
      id: expect.stringMatching(uuid),
      type: "Damper",
      address: { group: 0, station: 5 },
      deviceType: "DMA-1_004",
      dampers: [{ id: expect.stringMatching(uuid), name: "00:05 Damper 1", enabled: true }],
      alarm: { id: expect.stringMatching(uuid), name: "", enabled: false },
      associatedFirecells: [3],
    });
    const two = newModule("DMA-0_004", { group: 61, station: 12 }, undefined, tSv);
    expect(two.type === "Damper" && two.dampers.map((d) => [d.name, d.enabled])).toEqual([
      ["61:12 Spjäll 1", true],
      ["61:12 Spjäll 2", true],
    ]);
    expect(two.type === "Damper" && two.associatedFirecells).toEqual([1]);
    const ids = [one.id, two.id, ...(two.type === "Damper" ? [...two.dampers.map((d) => d.id), two.alarm.id] : [])];
    expect(new Set(ids).size).toBe(ids.length);
  });

  it("makes I/O modules with the default connections and refuses other models", () => {
    const io = newModule("IOD", { group: 0 }, [4], t);
    expect(io).toMatchObject({ type: "IO", deviceType: "IOD", address: { group: 0 } });
    expect(io.type === "IO" && io.connections.map(describeConnection)).toEqual(defaultConnections("IOD").map(describeConnection));
    expect(() => newModule("GTW", { group: 0, station: 1 }, [1], t)).toThrow("Unhandled case: GTW");
  });

  it("gives each I/O model its connections in the order relays, outputs, inputs, selectables", () => {
    const range = (n: number) => Array.from({ length: n }, (_, i) => i);
    const expected: Record<IoModelKey, string[]> = {
      IOA: range(4).map((i) => `selectable${i + 1} in:9.${i} out:8.${i}`),
      IOB: [...range(7).map((i) => `output${i + 1} out:8.${i}`), ...range(14).map((i) => `input${i + 1} in:9.${i}`)],
      IOC: range(64).map((i) => `selectable${i + 1} in:${11 - Math.floor(i / 16)}.${i % 16} out:${11 - Math.floor(i / 16)}.${i % 16}`),
      IOD: [...range(4).map((i) => `relay${i + 1} out:8.${i + 4}`), ...range(4).map((i) => `selectable${i + 1} in:9.${i} out:8.${i}`)],
    };
    for (const [key, list] of Object.entries(expected)) {
      const connections = defaultConnections(key as IoModelKey);
      expect(connections.map(describeConnection), key).toEqual(list);
      expect(connections.every((c) => c.name === "" && c.action === "" && c.associatedFirecellIds.length === 0)).toBe(true);
    }
    expect(describeConnection(defaultConnections("IOC")[16]!)).toBe("selectable17 in:10.0 out:10.0");
  });

  it("starts a blank project with the default settings", () => {
    expect(emptyProject()).toEqual({
      modules: [],
      fireCells: [],
      settings: {
        projectName: "",
        watchdogTimeout: 30,
        pin: expect.stringMatching(/^[0-9]{4}$/),
        language: "Swedish",
        do4: { fire: false, functionTest: false, nightMode: false, sumAlarm: false },
      },
    });
    expect(newUuid()).toMatch(uuid);
  });
});

describe("names", () => {
  it("names dampers, alarm points and connections after the address", () => {
    const at = { group: 0, station: 10 };
    expect(damperDefaultName({ group: 0, station: 5 }, 0, t)).toBe("00:05 Damper 1");
    expect(alarmDefaultName(at, t)).toBe("00:10 Alarm");
    expect(alarmDefaultName(at, tSv)).toBe("00:10 Larm");
    const cases: [string, IoConnectionType, string][] = [
      ["Fire Alarm Input", "input", "00:10 Input 3"],
      ["Fire Alarm Output", "output", "00:10 Output 3"],
      ["Fire Alarm Output", "relay", "00:10 Relay 3"],
      ["Fire Alarm Input", "selectable", "00:10 Input 3"],
      ["Damper Close Output", "selectable", "00:10 Output 3"],
      ["", "selectable", ""],
      ["", "input", ""],
    ];
    for (const [action, type, name] of cases) expect(connectionDefaultName(at, t, action, type, 3), `${type} ${action}`).toBe(name);
    expect(connectionDefaultName(at, tSv, "Fire Alarm Output", "relay", 2)).toBe("00:10 Relä 2");
  });

  it("labels connections and offers the actions of their kind", () => {
    expect((["selectable", "input", "output", "relay"] as const).map((type) => connectionLabel(type, 4, t))).toEqual([
      "Input/Output #4",
      "Input #4",
      "Output #4",
      "Relay #4",
    ]);
    const values = (type: IoConnectionType) => connectionActionOptions(type, t).map((o) => o.value);
    expect(values("input")).toEqual(["Fire Alarm Input", ""]);
    expect(values("output")).toEqual(["Fire Alarm Output", ""]);
    expect(values("relay")).toEqual(["Fire Alarm Output", ""]);
    expect(values("selectable")).toEqual(["Fire Alarm Output", "Fire Alarm Input", ""]);
    const tKeys = (key: string) => "<" + key + ">";
    expect(connectionActionOptions("selectable", tKeys).map((o) => [o.label, o.type])).toEqual([
      ["<velmora_configurator.output_action>", "output"],
      ["<velmora_configurator.input_action>", "input"],
      ["<velmora_configurator.no_function>", ""],
    ]);
  });
});

describe("projectStatistics", () => {
  it("counts nothing in an empty list", () => {
    expect(projectStatistics([])).toEqual({
      alarms: 0,
      dampers: 0,
      damperModulesCount: {},
      ioModulesCount: {},
      damperModulesLength: 0,
      ioModulesLength: 0,
      firecells: 0,
    });
  });

  it("counts enabled dampers and alarm points, modules per model and distinct fire cells", () => {
    const d1 = newModule("DMA-0_004", { group: 0, station: 1 }, [1, 2], t);
    const d2 = newModule("DMA-1_004", { group: 0, station: 2 }, [2, 5], t);
    const d3 = newModule("DMA-0_004", { group: 0, station: 3 }, [1], t);
    if (d1.type !== "Damper" || d3.type !== "Damper") throw new Error("damper modules expected");
    d1.alarm.enabled = true;
    d3.dampers[1]!.enabled = false;
    const unknown: ProjectModule = { id: newUuid(), type: "unknownIo", address: {}, deviceType: ["IOA", "IOD"], connections: [] };
    const modules = [d1, d2, d3, newModule("IOA", {}, [], t), newModule("IOB", {}, [], t), newModule("IOA", {}, [], t), unknown];
    expect(projectStatistics(modules)).toEqual({
      alarms: 1,
      dampers: 4,
      damperModulesCount: { "DMA-0_004": 2, "DMA-1_004": 1 },
      ioModulesCount: { IOA: 2, IOB: 1, unknown: 1 },
      damperModulesLength: 3,
      ioModulesLength: 4,
      firecells: 3,
    });
  });
});
