// @vitest-environment jsdom
// jsdom's XML parser refuses what a browser's refuses (disallowed characters, cut documents) and
// normalises attribute values as XML requires, which the format's escaping depends on.
import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { projectAddresses, weekdayNames, type IoModelKey, type Weekday } from "../catalogue";
import { fireCellsInUse } from "./changes";
import {
  defaultConnections,
  defaultPin,
  inputActions,
  outputActions,
  type DamperModule,
  type FireCell,
  type IoConnection,
  type IoModule,
  type Project,
  type ProjectModule,
} from "./model";
import { dayFractionToTime, exportScp, timeToDayFraction } from "./scp";
import { importScp } from "./scp/read";
import { random } from "../test/random";
import { t } from "./testSupport";
import { validateProject } from "./validate";

const golden = readFileSync(path.join(import.meta.dirname, "testdata", "small.scp"), "utf8");
const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const noDo4 = { fire: false, functionTest: false, nightMode: false, sumAlarm: false };

const point = (name: string, enabled: boolean) => ({ id: crypto.randomUUID(), name, enabled });

/** The project of the golden file. */
function smallProject(): Project {
  const io: IoModule = {
    id: "io1",
    type: "IO",
    address: { group: 0, station: 59 },
    deviceType: "IOA",
    connections: defaultConnections("IOA"),
  };
  const named = (i: number, name: string, action: IoConnection["action"], cells: number[]) =>
    (io.connections[i] = { ...io.connections[i]!, name, action, associatedFirecellIds: cells } as IoConnection);
  named(0, "Alarm in", "Fire Alarm Input", [2]);
  named(2, "Fan", "Fire Alarm Output", [1, 2]);
  named(3, "", "", [1]);
  const damper = (id: string, key: DamperModule["deviceType"], group: number, station: number, cells: number[]): DamperModule => ({
    id,
    type: "Damper",
    address: { group, station },
    deviceType: key,
    dampers: [],
    alarm: point("", false),
    associatedFirecells: cells,
  });
  const d1 = { ...damper("d1", "DMA-1_004", 0, 1, [2, 1]), dampers: [point("Lobby", true)], alarm: point("", true) };
  const d2 = { ...damper("d2", "DMA-0_004", 61, 5, [2]), dampers: [point("", true), point("Old", false)] };
  return {
    settings: {
      projectName: "Hotel & Spa <1>",
      watchdogTimeout: 30,
      pin: "4321",
      language: "Swedish",
      do4: { fire: true, functionTest: false, nightMode: true, sumAlarm: false },
    },
    fireCells: [
      {
        id: 2,
        name: "Stairs",
        functionTestSettings: { option: "weekly_schedule", selectedDays: ["friday", "monday"], selectedTime: "06:30" },
      },
      { id: 1, name: "Fire Cell 1", functionTestSettings: { option: "modbus_input", selectedDays: ["monday"], selectedTime: "10:00" } },
      { id: 3, name: "Unused", functionTestSettings: { option: "modbus_input" } },
    ],
    modules: [io, d1, d2],
  };
}

const parse = (text: string) => new DOMParser().parseFromString(text, "application/xml");

/** Compares two element trees: names, attributes in order, children; "{uuid}" in the expected tree stands for any UUID. */
function expectSameTree(actual: Element, expected: Element, at = "VADU") {
  const attrs = (e: Element) => Array.from(e.attributes, (a) => [a.name, a.value]);
  const wanted = attrs(expected).map(([name, value]) => [name, value === "{uuid}" ? expect.stringMatching(uuid) : value]);
  expect([actual.tagName, ...attrs(actual)], at).toEqual([expected.tagName, ...wanted]);
  expect(actual.children.length, at + " children").toBe(expected.children.length);
  Array.from(expected.children).forEach((child, i) =>
    expectSameTree(actual.children[i]!, child, `${at}/${child.getAttribute("Type") ?? child.tagName}[${i}]`),
  );
}

/** The text with the attributes taken out: the layout of line feeds, indents and tag forms. */
const layout = (text: string) => text.replace(/<(\/?)([A-Za-z]+)(?:\s[^>]*?)?(\/?)>/g, "<$1$2$3>");

const nth = (text: string, search: string, n: number, replacement: string) => {
  let at = -1;
  for (let i = 0; i <= n; i++) at = text.indexOf(search, at + 1);
  if (at < 0) throw new Error("not found: " + search);
  return text.slice(0, at) + replacement + text.slice(at + search.length);
};

function read(text: string) {
  const warnings: string[] = [];
  const project = importScp(text, t, (w) => warnings.push(w));
  return { project, warnings };
}

const ioOf = (p: Project) => p.modules.find((m): m is IoModule => m.type === "IO")!;
const damperOf = (p: Project, id: string) => p.modules.find((m): m is DamperModule => m.id === id)!;

describe("writing", () => {
  it("writes the golden document of a small project", () => {
    const project = smallProject();
    expect(validateProject(project)).toBeUndefined();
    const text = exportScp(project);
    expectSameTree(parse(text).documentElement, parse(golden).documentElement);
    expect(layout(text)).toBe(layout(golden));
    expect(text.startsWith("<VADU>\n  <File")).toBe(true);
  });

  it("writes the given central address, fresh ids for the communication errors and no I/O module whose model is open", () => {
    const project = smallProject();
    const second: IoModule = {
      id: "io2",
      type: "IO",
      address: { group: 0, station: 58 },
      deviceType: "IOD",
      connections: defaultConnections("IOD"),
    };
    const open: ProjectModule = { id: "u", type: "unknownIo", address: { group: 0, station: 57 }, deviceType: ["IOA"], connections: [] };
    project.modules.push(open, second);
    const doc = parse(exportScp(project, "10.0.0.7"));
    const ctr = doc.querySelector('[Type="VC_CTR"]')!;
    expect(ctr.getAttribute("IP")).toBe("10.0.0.7");
    const modules = Array.from(doc.querySelectorAll('[Type="IOModule"]'));
    expect(modules.map((m) => m.getAttribute("ID"))).toEqual(["io1", "io2"]);
    const errors = modules.map((m) => m.lastElementChild!);
    expect(errors.map((e) => e.getAttribute("BitNumber"))).toEqual(["1", "2"]);
    expect(errors[0]!.getAttribute("ID")).not.toBe(errors[1]!.getAttribute("ID"));
  });

  it("lays out the connections of each I/O model", () => {
    const summary = (key: IoModelKey) => {
      const m: IoModule = { id: "m", type: "IO", address: { group: 0, station: 9 }, deviceType: key, connections: defaultConnections(key) };
      const p = { ...smallProject(), modules: [m, ...smallProject().modules.slice(1)] };
      const el = parse(exportScp(p)).querySelector('[Type="IOModule"]')!;
      return Array.from(el.children).map((c) =>
        c.getAttribute("Type") === "Folder"
          ? `${c.getAttribute("Name")} (${c.children.length}): ${Array.from(c.children, (x) => `${x.getAttribute("Parameter")}.${x.getAttribute("BitNumber")}`).join(" ")}`
          : ["Name", "Description", "Type", "Parameter", "BitNumber"].map((a) => c.getAttribute(a)).join("|"),
      );
    };
    const iod = summary("IOD");
    expect(iod.slice(0, 5)).toEqual([
      "RELAY1|Relay output 1|VADU_OutputBit|8|5",
      "RELAY2|Relay output 2|VADU_OutputBit|8|6",
      "RELAY3|Relay output 3|VADU_OutputBit|8|7",
      "RELAY4|Relay output 4|VADU_OutputBit|8|8",
      "OUT1|Digital output 1|VADU_OutputBit|8|1",
    ]);
    expect(iod.slice(8)).toEqual([
      "IN1|Digital input 1|VADU_InputBit|9|1",
      "IN2|Digital input 2|VADU_InputBit|9|2",
      "IN3|Digital input 3|VADU_InputBit|9|3",
      "IN4|Digital input 4|VADU_InputBit|9|4",
      "||VADU_CommunicationErrorInput|128|1",
    ]);
    const iob = summary("IOB");
    expect([iob[0], iob[6], iob[7], iob[20], iob.length]).toEqual([
      "OUT1|Digital output 1|VADU_OutputBit|8|1",
      "OUT7|Digital output 7|VADU_OutputBit|8|7",
      "IN1|Digital input 1|VADU_InputBit|9|1",
      "IN14|Digital input 14|VADU_InputBit|9|14",
      22,
    ]);
    const ioc = summary("IOC");
    expect(ioc).toHaveLength(9);
    expect(ioc[0]).toBe("I/O 1-8 (8): 11.1 11.2 11.3 11.4 11.5 11.6 11.7 11.8");
    expect(ioc[2]).toBe("I/O 17-24 (8): 10.1 10.2 10.3 10.4 10.5 10.6 10.7 10.8");
    expect(ioc[7]).toBe("I/O 57-64 (8): 8.9 8.10 8.11 8.12 8.13 8.14 8.15 8.16");
  });

  it("writes an I/O terminal's function on the side it serves, and empty functions of IO-64 terminals", () => {
    const p = smallProject();
    const m: IoModule = {
      id: "m",
      type: "IO",
      address: { group: 0, station: 9 },
      deviceType: "IOC",
      connections: defaultConnections("IOC"),
    };
    m.connections[0] = { ...m.connections[0]!, name: "Det", action: "Fire Alarm Input", associatedFirecellIds: [2] } as IoConnection;
    p.modules.push(m);
    const el = Array.from(parse(exportScp(p)).querySelectorAll('[Type="IOModule"]'))[1]!;
    const first = el.children[0]!.children[0]!;
    expect(Array.from(first.attributes, (a) => `${a.name}=${a.value}`)).toEqual([
      "Name=Det",
      "NameIsPlaceholder=No",
      "Description=Digital I/O 1",
      "Action=Fire Alarm Input",
      "Type=VADU_InputBit",
      "Parameter=11",
      "BitNumber=1",
      "Bidirectional=Yes",
    ]);
    expect(first.children[0]!.getAttribute("TargetID")).toBe("2");
    const second = el.children[0]!.children[1]!;
    expect([second.getAttribute("Name"), second.getAttribute("Action"), second.getAttribute("Type")]).toEqual([
      "IO2",
      "",
      "VADU_OutputBit",
    ]);
  });

  it("replaces characters XML cannot carry and keeps tabs and line feeds", () => {
    const p = smallProject();
    p.settings.projectName = "A\u0001B\u001fC\uFFFE\uD800D\tE\nF\rG😀";
    const d1 = damperOf(p, "d1");
    d1.dampers[0]!.name = "Lo\u0007bby";
    const text = exportScp(p);
    const { project } = read(text);
    expect(project.settings.projectName).toBe("A?B?C??D\tE\nF\rG😀");
    expect(damperOf(project, "d1").dampers[0]!.name).toBe("Lo?bby");
  });

  it("writes a weekly schedule without days as no days, which reads back as a local timer", () => {
    const p = smallProject();
    p.fireCells[0]!.functionTestSettings = { option: "weekly_schedule", selectedDays: [], selectedTime: "08:00" };
    const text = exportScp(p);
    expect(parse(text).querySelector('[Type="FireCell"]')!.getAttribute("DamperFunctionTest.Weekdays")).toBe("0");
    const { project, warnings } = read(text);
    expect(project.fireCells[0]!.functionTestSettings).toEqual({
      option: "weekly_schedule",
      selectedDays: ["monday", "wednesday", "friday", "sunday"],
      selectedTime: "12:00",
    });
    expect(warnings).toEqual([
      "Local module timer is not supported: Function test settings set to 12AM on Mon, Wed, Fri and Sun for firecell #2",
    ]);
  });
});

describe("function-test times", () => {
  it("writes times as the shortest text of their day fraction and reads them back to the nearest minute", () => {
    expect(["00:00", "12:00", "06:30", "0:01", "23:59"].map(timeToDayFraction)).toEqual([
      "0",
      "0.5000000000000004",
      "0.2708333333333202",
      "0.000694444444444",
      "0.99930555555553",
    ]);
    expect([0, 0.5, 0.2708333333333202, 0.000694444444444, 0.000347222222222, 0.0003472222, 0.99999, 1].map(dayFractionToTime)).toEqual([
      "00:00",
      "12:00",
      "06:30",
      "00:01",
      "00:01",
      "00:00",
      "24:00",
      "24:00",
    ]);
    for (let m = 0; m < 24 * 60; m++) {
      const time = `${String(Math.floor(m / 60)).padStart(2, "0")}:${String(m % 60).padStart(2, "0")}`;
      expect(dayFractionToTime(Number(timeToDayFraction(time)))).toBe(time);
    }
  });
});

describe("reading", () => {
  it("reads back what the format carries of the small project", () => {
    const { project, warnings } = read(golden);
    expect(warnings).toEqual([]);
    expect(project.settings).toEqual(smallProject().settings);
    expect(project.fireCells).toEqual([
      {
        id: 2,
        name: "Fire Cell 2",
        functionTestSettings: { option: "weekly_schedule", selectedDays: ["monday", "friday"], selectedTime: "06:30" },
      },
      { id: 1, name: "Fire Cell 1", functionTestSettings: { option: "modbus_input" } },
    ]);
    expect(project.modules.map((m) => [m.id.length === 36 ? "new" : m.id, m.address])).toEqual([
      ["d1", { group: 0, station: 1 }],
      ["new", { group: 0, station: 59 }],
      ["d2", { group: 61, station: 5 }],
    ]);
    const names = (points: { name: string; enabled: boolean }[]) => points.map((p) => [p.name, p.enabled]);
    const d1 = damperOf(project, "d1");
    const d2 = damperOf(project, "d2");
    expect([d1.deviceType, names(d1.dampers), names([d1.alarm]), d1.associatedFirecells]).toEqual([
      "DMA-1_004",
      [["Lobby", true]],
      [["Detector", true]],
      [2, 1],
    ]);
    expect([d2.deviceType, names(d2.dampers), names([d2.alarm]), d2.associatedFirecells]).toEqual([
      "DMA-0_004",
      [
        ["Damper 1", true],
        ["", false],
      ],
      [["", false]],
      [2],
    ]);
    expect(ioOf(project).connections.map((c) => [c.type, c.position, c.name, c.action, c.associatedFirecellIds])).toEqual([
      ["selectable", 1, "Alarm in", "Fire Alarm Input", [2]],
      ["selectable", 2, "", "", []],
      ["selectable", 3, "Fan", "Fire Alarm Output", [1, 2]],
      ["selectable", 4, "", "", [1]],
    ]);
    expect(read("\uFEFF" + golden).project.settings.projectName).toBe("Hotel & Spa <1>");
  });

  it("fails with the first error met", () => {
    const cut = golden.slice(0, golden.length / 2);
    const cases: [string, string, string][] = [
      ["no control", golden.replace('Type="VelmoraControl"', 'Type="Other"'), "Cannot find any project in configuration"],
      ["no central unit", golden.replace('Type="VC_CTR"', 'Type="CTR"'), "Cannot find any central unit in the configuration"],
      ["watchdog", golden.replace('Watchdog="30"', 'Watchdog="half"'), "Could not validate watchdog timeout for project"],
      ["watchdog blank", golden.replace('Watchdog="30"', 'Watchdog=" "'), "Could not validate watchdog timeout for project"],
      ["watchdog infinite", golden.replace('Watchdog="30"', 'Watchdog="Infinity"'), "Could not validate watchdog timeout for project"],
      ["PIN letter", golden.replace('PinCode="4321"', 'PinCode="43a1"'), "Could not validate project pin"],
      ["PIN short", golden.replace('PinCode="4321"', 'PinCode="432"'), "Could not validate project pin"],
      ["language", golden.replace('Language="Swedish"', 'Language="German"'), "Unknown langauge: German"],
      [
        "damper product",
        golden.replaceAll('ProductName="VD-1004"', 'ProductName="VD-9999"'),
        "Unknown product: VD-9999. It may be supported in a later update of this application.",
      ],
      // A damper model that no project holds, and an I/O product standing under a fire cell.
      ["other damper model", golden.replaceAll('ProductName="VD-1004"', 'ProductName="VD-1015"'), "Unknown product: VD-1015."],
      ["I/O product under a fire cell", golden.replaceAll('ProductName="VD-1004"', 'ProductName="VI-4"'), "Unknown product: VI-4."],
      ["I/O product", golden.replace('ProductName="VI-4"', 'ProductName="VI-9"'), "Unknown I/O product VI-9"],
      ["no I/O product", golden.replace('ProductName="VI-4"', ""), "Unknown I/O product ?"],
      ["damper as I/O", golden.replace('ProductName="VI-4"', 'ProductName="VD-0004"'), "Product VD-0004 is claimed to be an I/O device!"],
      ["I/O address", golden.replace('StationAddress="59"', 'StationAddress="x"'), 'An error occured: StationAddress "x"'],
      ["cut document", cut, "An error occured: "],
      ["character reference to a control", golden.replace('Name="Lobby"', 'Name="Lo&#1;bby"'), "An error occured: "],
      ["raw control", golden.replace('Name="Lobby"', 'Name="Lo\u0001bby"'), "An error occured: "],
      ["not XML", "PK\u0003\u0004", "An error occured: "],
    ];
    for (const [what, text, message] of cases) {
      let error: unknown;
      try {
        read(text);
      } catch (e) {
        error = e;
      }
      expect((error as Error | undefined)?.message, what).toContain(message);
    }
  });

  it("gives its warnings after all modules, in a fixed order", () => {
    const cells = (p: Project) => p.fireCells.map((c) => [c.id, c.functionTestSettings]);
    let text = golden.replace('DamperFunctionTest.Weekdays="17"', 'DamperFunctionTest.Weekdays="0"');
    text = text.replace('DamperFunctionTest.Input="Yes"', 'DamperFunctionTest.Weekdays="x"');
    text = text.replace(
      '<Component Type="Reference" TargetID="2"/>',
      '<Component Type="Reference" TargetID="99"/><Component Type="Reference" TargetID="99"/>',
    );
    text = text.replace(/<Component Name="IN4"[^]*?<\/Component>/, "");
    const { project, warnings } = read(text);
    expect(warnings).toEqual([
      "Connections for an I/O unit seems incorrect.",
      "Connections for I/O-units: there are 1 broken references. There may be logic that are not supported yet.",
      "Local module timer is not supported: Function test settings set to 12AM on Mon, Wed, Fri and Sun for firecell #2",
      "Invalid function test settings: Set to 12AM on Mon, Wed, Fri and Sun for firecell #1",
    ]);
    const standard = { option: "weekly_schedule", selectedDays: ["monday", "wednesday", "friday", "sunday"], selectedTime: "12:00" };
    expect(cells(project)).toEqual([
      [2, standard],
      [1, standard],
    ]);
    // The terminal whose input component is missing stays without function.
    expect(ioOf(project).connections[3]).toMatchObject({ name: "", action: "", associatedFirecellIds: [] });
    expect(ioOf(project).connections[2]).toMatchObject({ name: "Fan", associatedFirecellIds: [1] });

    const more = read(
      golden
        .replace('DamperFunctionTest.Weekdays="17"', "")
        .replace('DamperFunctionTest.Input="Yes"', 'DamperFunctionTest.Weekdays="00" DamperFunctionTest.Time="2"'),
    );
    expect(more.warnings).toEqual([
      "Local module timer is not supported: Function test settings set to 12AM on Mon, Wed, Fri and Sun for firecell #2",
      "Invalid function test settings: Set to 12AM on Mon, Wed, Fri and Sun for firecell #1",
    ]);
  });

  it("reads a weekly schedule's days and time, ignoring unknown bits and unusable times", () => {
    const cases: [string, Weekday[], string][] = [
      ['DamperFunctionTest.Time="0.75" DamperFunctionTest.Weekdays="127"', [...weekdayNames], "18:00"],
      ['DamperFunctionTest.Time="1.5" DamperFunctionTest.Weekdays="192"', ["sunday"], "12:00"],
      ['DamperFunctionTest.Weekdays="2"', ["tuesday"], "12:00"],
      ['DamperFunctionTest.Time="" DamperFunctionTest.Weekdays="2"', ["tuesday"], "12:00"],
      ['DamperFunctionTest.Time="-0.1" DamperFunctionTest.Weekdays="2"', ["tuesday"], "12:00"],
    ];
    for (const [attrs, days, time] of cases) {
      const text = golden.replace('DamperFunctionTest.Time="0.2708333333333202" DamperFunctionTest.Weekdays="17"', attrs);
      const { project, warnings } = read(text);
      expect([project.fireCells[0]!.functionTestSettings, warnings], attrs).toEqual([
        { option: "weekly_schedule", selectedDays: days, selectedTime: time },
        [],
      ]);
    }
  });

  it("warns once per fire cell when a damper module is an alarm point in some fire cells only", () => {
    const detector = '<Component Type="VelmoraDetector" Description="Velmora Detector" Name="Detector" UnitID="VD1">';
    const off = detector.replace('UnitID="VD1"', 'Enabled="No" UnitID="VD1"');
    const message =
      "00:01 was an alarm point in one fire cell but not another. This is not supported yet. It is now an alarm point in all its fire cells.";
    const later = read(nth(golden, detector, 1, off));
    expect(later.warnings).toEqual([message]);
    expect(damperOf(later.project, "d1").alarm).toMatchObject({ name: "Detector", enabled: true });
    // Switched off where it is read first: switched on, its name still empty.
    const first = read(nth(golden, detector, 0, off.replace('Name="Detector"', 'Name="Alarm{$SVE}Larm"')));
    expect(first.warnings).toEqual([message]);
    expect(damperOf(first.project, "d1").alarm).toMatchObject({ name: "", enabled: true });
    // The same module twice in one fire cell: one warning for that cell.
    const d1 = /<Component Type="DamperModule"[^>]*ID="d1"[^]*?\n {10}<\/Component>/.exec(golden)![0];
    const twice = golden.replace(d1, () => [d1, d1.replace(detector, off), d1.replace(detector, off)].join("\n          "));
    expect(read(twice).warnings).toEqual([message]);
  });

  it("numbers fire cells by their IDs, else by their names, else by position", () => {
    const numbered = (text: string) => {
      const { project } = read(text);
      return [
        project.fireCells.map((c) => c.id),
        damperOf(project, "d1").associatedFirecells,
        ioOf(project).connections[2]!.associatedFirecellIds,
      ];
    };
    expect(numbered(golden.replace('ID="2"', 'ID="7"').replace('ID="1"', 'ID="3"'))).toEqual([[7, 3], [7, 3], []]);
    const twins = golden
      .replace('ID="2" Name="Fire Cell 2"', 'ID="3" Name="Fire Cell 4"')
      .replace('ID="1" Name="Fire Cell 1"', 'ID="3" Name="Fire Cell 9"')
      .replace('TargetID="1"', 'TargetID="3"');
    // A reference to an ID that two fire cells have points at both.
    expect(numbered(twins)).toEqual([
      [4, 9],
      [4, 9],
      [4, 9],
    ]);
    expect(numbered(twins.replace('Name="Fire Cell 9"', 'Name="Cell"'))).toEqual([
      [1, 2],
      [1, 2],
      [1, 2],
    ]);
    expect(numbered(twins.replace('Name="Fire Cell 9"', 'Name="Fire Cell 04"'))).toEqual([
      [1, 2],
      [1, 2],
      [1, 2],
    ]);
    const { project } = read(golden.replace(' Name="Fire Cell 1"', "").replace(' Name="Fire Cell 2"', ' Name=""'));
    expect(project.fireCells.map((c) => c.name)).toEqual(["", "Fire Cell 1"]);
  });

  it("takes the defaults for missing settings and no range check of the watchdog", () => {
    const { project } = read(
      golden
        .replace('Language="Swedish" ', "")
        .replace('PinCode="4321" ', "")
        .replace('Name="Hotel &amp; Spa &lt;1&gt;" ', "")
        .replace('Fire="True" ', ""),
    );
    expect(project.settings).toEqual({
      projectName: "Velmora Edit",
      watchdogTimeout: 30,
      pin: defaultPin,
      language: "English",
      do4: { ...noDo4, nightMode: true },
    });
    expect(read(golden.replace('Watchdog="30"', 'Watchdog="5"')).project.settings.watchdogTimeout).toBe(5);
    expect(read(golden.replace('Watchdog="30"', "")).project.settings.watchdogTimeout).toBe(30);
  });

  it("reads names as the editor wrote them", () => {
    let text = golden.replace('Name="Lobby"', 'Name="Lobby{$SVE}Lobbyn"').replaceAll(/ NameIsPlaceholder="(Yes|No)"/g, "");
    // Without the placeholder marks a terminal name only counts as a placeholder when it has no function.
    text = text.replaceAll('Name="Alarm in"', 'Name="IN1"');
    // An input function on an output component counts as none.
    text = text.replace(
      'Description="Digital output 3" Action="Fire Alarm Output"',
      'Description="Digital output 3" Action="Fire Alarm Input"',
    );
    const { project } = read(text);
    expect(damperOf(project, "d1").dampers[0]!.name).toBe("Lobby");
    expect(ioOf(project).connections.map((c) => [c.name, c.action, c.associatedFirecellIds])).toEqual([
      ["IN1", "Fire Alarm Input", [2]],
      ["", "", []],
      ["Fan", "", [1, 2]],
      ["", "", [1]],
    ]);
  });

  it("skips elements under a fire cell that are no damper modules and reads missing addresses as 0", () => {
    const { project } = read(
      golden
        .replace('ProductName="VD-0004" StationAddress="5"', 'ProductName="VD-0004" StationAddress="5.5"')
        .replace('ProductName="VI-4" StationAddress="59" GroupAddress="0"', 'ProductName="VI-4"'),
    );
    expect(project.modules.map((m) => [m.type, m.address])).toEqual([
      ["IO", { group: 0, station: 0 }],
      ["Damper", { group: 0, station: 1 }],
    ]);
  });

  it("gives damper modules that share an ID ids of their own", () => {
    const d2 = read(golden.replace('ID="d2"', 'ID="d1"')).project.modules.filter((m) => m.type === "Damper");
    expect(d2.map((m) => m.id)).toEqual(["d1", expect.stringMatching(uuid)]);
  });
});

// --- export then import of generated projects ---

const letters = [..."abcXYZ 019 &<>\"'=/\\#;:.,-_ÅÄÖåäöé€\t\n\r😀"];

function generateProject(seed: number): Project {
  const r = random(seed);
  let serial = 0;
  const text = (max: number) => Array.from({ length: 1 + r.int(max) }, () => r.pick(letters)).join("");
  const unique = () => (r.chance(0.1) ? r.pick(["IN", "OUT", "IO", "RELAY"]) : text(8)) + ++serial;
  const two = (n: number) => String(n).padStart(2, "0");

  const cellIds = r.shuffle(Array.from({ length: 99 }, (_, i) => i + 1)).slice(0, 1 + r.int(5));
  const fireCells: FireCell[] = cellIds.map((id) => ({
    id,
    name: text(10),
    functionTestSettings: r.chance(0.3)
      ? { option: "modbus_input" }
      : {
          option: "weekly_schedule",
          selectedDays: weekdayNames.filter((_, i, all) => i === all.length - 1 - (id % 7) || r.chance(0.4)),
          selectedTime: `${two(r.int(24))}:${two(r.int(60))}`,
        },
  }));

  const addresses = r.shuffle(projectAddresses);
  const modules: ProjectModule[] = [];
  const damperCount = r.int(6);
  for (let i = 0; i < damperCount; i++) {
    const key = r.pick(["DMA-1_004", "DMA-0_004"] as const);
    const pointOf = () => {
      const enabled = r.chance(0.7);
      return { id: crypto.randomUUID(), name: r.chance(0.7) ? unique() : "", enabled };
    };
    modules.push({
      id: crypto.randomUUID(),
      type: "Damper",
      address: { ...addresses.pop()! },
      deviceType: key,
      dampers: Array.from({ length: key === "DMA-1_004" ? 1 : 2 }, pointOf),
      alarm: pointOf(),
      associatedFirecells: r.shuffle(cellIds).slice(0, 1 + r.int(3)),
    });
  }
  const usable = [...new Set(modules.flatMap((m) => (m.type === "Damper" ? m.associatedFirecells : [])))];
  const ioCount = r.int(4) + (damperCount === 0 ? 1 : 0);
  for (let i = 0; i < ioCount; i++) {
    const key = r.pick(["IOA", "IOB", "IOC", "IOD"] as const);
    const lowOnly = key === "IOB" || key === "IOC";
    const at = lowOnly ? addresses.findIndex((a) => a.group === 0) : addresses.length - 1;
    const connections = defaultConnections(key).map((c): IoConnection => {
      const actions: readonly string[] =
        c.type === "input" ? inputActions : c.type === "selectable" ? [...inputActions, ...outputActions] : outputActions;
      const action = usable.length > 0 && r.chance(0.4) ? r.pick(actions.filter((a) => a !== "")) : "";
      const cells = action !== "" ? r.shuffle(usable).slice(0, 1 + r.int(usable.length)) : r.chance(0.2) ? r.subset(usable) : [];
      const name = action !== "" || r.chance(0.3) ? unique() : "";
      return { ...c, action, name, associatedFirecellIds: cells } as IoConnection;
    });
    modules.push({ id: crypto.randomUUID(), type: "IO", address: { ...addresses.splice(at, 1)[0]! }, deviceType: key, connections });
  }

  return {
    settings: {
      projectName: text(16),
      watchdogTimeout: r.pick([0, 10, 15, 30, 59, 60]),
      pin: Array.from({ length: 4 }, () => r.int(10)).join(""),
      language: r.pick(["English", "Swedish"] as const),
      do4: { fire: r.chance(0.5), functionTest: r.chance(0.5), nightMode: r.chance(0.5), sumAlarm: r.chance(0.5) },
    },
    fireCells,
    modules: r.shuffle(modules),
  };
}

/** What reading back gives: fire cells in use under their standard names, modules by address, point and I/O ids left out. */
function carried(project: Project) {
  const inUse = fireCellsInUse(project);
  const byAddress = [...project.modules].sort(
    (a, b) => a.address.group! * 64 + a.address.station! - (b.address.group! * 64 + b.address.station!),
  );
  return {
    settings: project.settings,
    fireCells: inUse.map((c) => ({
      id: c.id,
      name: "Fire Cell " + c.id,
      functionTestSettings: c.functionTestSettings.option === "modbus_input" ? { option: "modbus_input" } : c.functionTestSettings,
    })),
    modules: byAddress.map((m) => {
      if (m.type === "Damper") {
        const read = (p: { name: string; enabled: boolean }, placeholder: string) => ({
          name: p.enabled ? p.name || placeholder : "",
          enabled: p.enabled,
        });
        return {
          id: m.id,
          type: m.type,
          address: m.address,
          deviceType: m.deviceType,
          dampers: m.dampers.map((d, i) => read(d, "Damper " + (i + 1))),
          alarm: read(m.alarm, "Detector"),
          associatedFirecells: inUse.map((c) => c.id).filter((id) => m.associatedFirecells.includes(id)),
        };
      }
      const io = m as IoModule;
      return { type: io.type, address: io.address, deviceType: io.deviceType, connections: io.connections.map(({ id: _, ...c }) => c) };
    }),
  };
}

/** The read project in the same form, without the ids that reading makes up. */
function withoutNewIds(project: Project) {
  return {
    ...project,
    modules: project.modules.map((m) => {
      if (m.type === "Damper") {
        const { id: _d, ...alarm } = m.alarm;
        return { ...m, dampers: m.dampers.map(({ id: _, ...d }) => d), alarm };
      }
      const { id: _m, ...io } = m as IoModule;
      return { ...io, connections: io.connections.map(({ id: _, ...c }) => c) };
    }),
  };
}

describe("export then import", () => {
  it("keeps every field the format carries, for generated projects", { timeout: 60_000 }, () => {
    for (let seed = 1; seed <= 60; seed++) {
      const project = generateProject(seed);
      expect(validateProject(project), `seed ${seed}`).toBeUndefined();
      const { project: back, warnings } = read(exportScp(project));
      expect(warnings, `seed ${seed}`).toEqual([]);
      expect(withoutNewIds(back), `seed ${seed}`).toEqual(carried(project));
    }
  });
});
