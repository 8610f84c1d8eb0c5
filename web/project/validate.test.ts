import { describe, expect, it } from "vitest";
import type { DamperModule, IoModule, Project, ProjectModule, ValidationIssue } from "./model";
import { t } from "./testSupport";
import { validateProject } from "./validate";

const point = (id: string, name: string, enabled = true) => ({ id, name, enabled });

const damper = (id: string, station: number, cells: number[], dampers: [string, string][], alarm: string): DamperModule => ({
  id,
  type: "Damper",
  address: { group: 0, station },
  deviceType: "DMA-0_004",
  dampers: dampers.map(([name, dId], i) => point(dId, name, !(id === "d2" && i === 1))),
  alarm: point(id + "-alarm", alarm),
  associatedFirecells: cells,
});

const io = (id: string, deviceType: IoModule["deviceType"], group: number, station: number): IoModule => ({
  id,
  type: "IO",
  address: { group, station },
  deviceType,
  connections: [],
});

/**
 * A project that fails all seventeen checks, each in an element of its own; the steps below mend
 * one check after the other, so each check is seen while every later one still fails.
 */
function brokenProject(): Project {
  const io1 = io("io1", "IOA", 0, 59);
  const conn = (id: string, action: "" | "Fire Alarm Input" | "Fire Alarm Output", name: string, cells: number[]) => ({
    id,
    type: "selectable" as const,
    position: 1,
    name,
    action,
    associatedFirecellIds: cells,
    inputParameter: 9,
    inputBit: 0,
    outputParameter: 8,
    outputBit: 0,
  });
  io1.connections = [conn("c0", "", "", [7]), conn("c1", "Fire Alarm Input", "", [1]), conn("c2", "Fire Alarm Output", "N1", [])];
  const unknown: ProjectModule = {
    id: "u",
    type: "unknownIo",
    address: { group: 0, station: 2 },
    deviceType: ["IOB", "IOC"],
    connections: [],
  };
  return {
    modules: [
      unknown,
      io("x", "IOD", 0, 60),
      damper(
        "d1",
        5,
        [],
        [
          ["A", "d1a"],
          ["B", "d1b"],
        ],
        "Al",
      ),
      io1,
      damper(
        "d2",
        7,
        [1],
        [
          ["C", "d2a"],
          ["B", "d2b"],
        ],
        "Al",
      ),
    ],
    fireCells: [],
    settings: {
      projectName: "",
      pin: "",
      language: "English",
      do4: { fire: false, functionTest: false, nightMode: false, sumAlarm: false },
    },
  };
}

const mod = <T extends ProjectModule>(p: Project, id: string) => p.modules.find((m) => m.id === id) as T;
const connection = (p: Project, id: string) => mod<IoModule>(p, "io1").connections.find((c) => c.id === id)!;
const settingsIssue = (message: string, field: string): ValidationIssue => ({ type: "ProjectSettings", message, field }) as ValidationIssue;
const focus = (type: string, key: string, childIdToFocus: string) =>
  ({ type, message: "velmora_configurator.export_scp.error." + key, childIdToFocus }) as ValidationIssue;

describe("validateProject", () => {
  it("runs the seventeen checks in order and reports the first that fails", () => {
    const steps: [ValidationIssue, (p: Project) => void][] = [
      [settingsIssue("velmora_configurator.export_scp.error.project_name_must_exist", "Name"), (p) => (p.settings.projectName = "P")],
      [settingsIssue("velmora_configurator.export_scp.error.pincode_must_exist", "PIN"), (p) => (p.settings.pin = "12")],
      [settingsIssue("velmora_configurator.project_settings_cfg.error.pin_format", "PIN"), (p) => (p.settings.pin = "1234")],
      [
        settingsIssue("velmora_configurator.export_scp.error.watchdog_interval_must_exist", "Watchdog"),
        (p) => (p.settings.watchdogTimeout = 5),
      ],
      [settingsIssue("velmora_configurator.project_settings_cfg.error.timeout", "Watchdog"), (p) => (p.settings.watchdogTimeout = 0)],
      [{ type: "Modules", message: "velmora_configurator.export_scp.error.no_modules" }, (p) => (p.modules = brokenProject().modules)],
      [focus("FireCell", "no_connection_module_firecell", "d1-fire-cells"), (p) => (mod<DamperModule>(p, "d1").associatedFirecells = [1])],
      [focus("IO", "io_name_must_exist", "c1-name"), (p) => (connection(p, "c1").name = "N1")],
      // A connection without function counts too.
      [focus("FireCell", "invalid_io_firecell", "c0-fire-cells"), (p) => (connection(p, "c0").associatedFirecellIds = [1])],
      [focus("FireCell", "no_connection_io_firecell", "c2-fire-cells"), (p) => (connection(p, "c2").associatedFirecellIds = [1])],
      // Station 60 is the central unit's.
      [focus("Address", "invalid_vadu_address", "x-address"), (p) => (mod(p, "x").address = { group: 0, station: 5 })],
      // x and d1 share 00:05; x comes first in the list.
      [focus("Address", "duplicated_vadu_address", "x-address"), (p) => (mod(p, "x").address = { group: 0, station: 6 })],
      [focus("ModuleType", "unknown_io_module", "u-product"), (p) => (p.modules[0] = { ...io("u", "IOB", 61, 2), connections: [] })],
      [focus("Address", "group_must_be0", "u-address"), (p) => (mod(p, "u").address = { group: 0, station: 2 })],
      // Dampers: the first of the two named "B" (the second one is switched off).
      [focus("Damper", "damper_name_unique", "d1b-name"), (p) => (mod<DamperModule>(p, "d2").dampers[1]!.name = "E")],
      // Alarm points: the later one.
      [focus("Alarm", "alarm_name_unique", "d2-alarm-name"), (p) => (mod<DamperModule>(p, "d2").alarm.name = "A")],
      [focus("IO", "io_name_unique", "c2-name"), (p) => (connection(p, "c2").name = "N2")],
    ];
    const project = brokenProject();
    project.modules = [];
    for (const [issue, mend] of steps) {
      expect(validateProject(project)).toEqual(issue);
      expect(t(issue.message), "a text for " + issue.message).not.toBe(issue.message);
      mend(project);
    }
    // What is left includes a damper and an alarm point both named "A", which is allowed.
    expect(validateProject(project)).toBeUndefined();
  });

  const valid = (): Project => {
    const p = brokenProject();
    const [, , d1, , d2] = p.modules as [ProjectModule, ProjectModule, DamperModule, IoModule, DamperModule];
    d1.associatedFirecells = [1];
    d2.dampers[1]!.name = "E";
    d2.alarm.name = "";
    p.modules = [d1, d2];
    p.settings = { ...p.settings, projectName: "P", pin: "1234", watchdogTimeout: 30 };
    expect(validateProject(p)).toBeUndefined();
    return p;
  };

  it("takes a PIN of four decimal digits only", () => {
    const issue = settingsIssue("velmora_configurator.project_settings_cfg.error.pin_format", "PIN");
    for (const pin of ["1", "123", "12345", "12a4", "-123", "1.23", "1e10", " 123", "١٢٣٤"]) {
      const p = valid();
      p.settings.pin = pin;
      expect(validateProject(p), pin).toEqual(issue);
    }
    const p = valid();
    p.settings.pin = "0000";
    expect(validateProject(p)).toBeUndefined();
  });

  it("takes a watchdog of 0 or 10 to 60 seconds", () => {
    const results = [0, 1, 9, 10, 30, 60, 61].map((w) => {
      const p = valid();
      p.settings.watchdogTimeout = w;
      return [w, validateProject(p)?.message ?? "ok"];
    });
    const timeout = "velmora_configurator.project_settings_cfg.error.timeout";
    expect(results).toEqual([
      [0, "ok"],
      [1, timeout],
      [9, timeout],
      [10, "ok"],
      [30, "ok"],
      [60, "ok"],
      [61, timeout],
    ]);
  });

  it("keeps IOB and IOC in group 0 and lets the other models take the high groups", () => {
    const cases: [IoModule["deviceType"], number, string][] = [
      ["IOB", 61, "group_must_be0"],
      ["IOC", 63, "group_must_be0"],
      ["IOA", 61, "ok"],
      ["IOD", 62, "ok"],
      ["IOB", 0, "ok"],
    ];
    for (const [key, group, result] of cases) {
      const p = valid();
      p.modules.push(io("m", key, group, 30));
      expect(validateProject(p)?.message.split(".").at(-1) ?? "ok", `${key} ${group}`).toBe(result);
    }
  });

  it("points at the first module, in list order, of the lowest address that two modules share", () => {
    const p = valid();
    // 00:30 is shared by a and b, the lower 00:20 by c and d further down the list.
    p.modules.push(io("a", "IOA", 0, 30), io("b", "IOA", 0, 30), io("d", "IOA", 0, 20), io("c", "IOD", 0, 20), io("e", "IOA", 0, 20));
    expect(validateProject(p)).toEqual(focus("Address", "duplicated_vadu_address", "d-address"));
  });

  it("leaves the connections of an I/O module whose model is open to the module-type check", () => {
    const p = valid();
    const conn = { ...brokenProject().modules[3]! } as IoModule;
    p.modules.push({ id: "u", type: "unknownIo", address: { group: 0, station: 40 }, deviceType: ["IOA"], connections: conn.connections });
    expect(validateProject(p)).toEqual(focus("ModuleType", "unknown_io_module", "u-product"));
  });
});
