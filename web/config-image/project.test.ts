import { describe, expect, it, vi } from "vitest";
import type { DamperModule, IoModule, Project, UnknownIoModule } from "../project";
import { decodeConfigImage, type DecodedConfig } from "./decode";
import { encodeConfigImage } from "./encode";
import { buildImage, dap, exercise, ioRecord, moveRam, type HeaderOptions } from "./fixtures";
import { projectFromConfig } from "./project";
import { t, workedExample } from "./testSupport";

const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function read(config: DecodedConfig): { project: Project; notes: string[] } {
  const notes: string[] = [];
  return { project: projectFromConfig(config, t, (n) => notes.push(n)), notes };
}

/** Decodes the records (version 257 unless said: no slices, so models are guessed) into a project with its notes. */
const fromRecords = (records: number[][], options: HeaderOptions = {}, blocks: Record<number, number[]> = {}) =>
  read(decodeConfigImage(buildImage(options, records, blocks)));

/** An image of version 258 with the given sliced addresses and their model keys. */
function typed(records: number[][], modules: [number, string][]) {
  const slices = modules.flatMap(([addr]) => [addr, addr]);
  const texts = modules.map(([, key]) => [...key].map((c) => c.charCodeAt(0)));
  const at = 600;
  const typeWords: number[] = [];
  const textWords: number[] = [];
  let offset = 2 * (at + slices.length + 1 + modules.length + 1);
  for (const bytes of texts) {
    const padded = [...bytes, 0, ...(bytes.length % 2 === 0 ? [0] : [])];
    typeWords.push(offset);
    for (let i = 0; i < padded.length; i += 2) textWords.push((padded[i]! << 8) | padded[i + 1]!);
    offset += padded.length;
  }
  return read(
    decodeConfigImage(
      buildImage({ version: 258, slices: 2 * at, types: 2 * (at + slices.length + 1) }, records, {
        [at]: [...slices, 0, ...typeWords, 0, ...textWords],
      }),
    ),
  );
}

const cell1 = exercise(1, 12, 0, 1, "One");

describe("projectFromConfig", () => {
  it("reads the worked example back into its project", () => {
    const image = encodeConfigImage(workedExample());
    image[68] = 0;
    const { project, notes } = read(decodeConfigImage(image));
    expect(notes).toEqual([]);
    expect(project.settings).toEqual(workedExample().settings);
    expect(project.fireCells).toEqual(workedExample().fireCells);
    const [damper, io] = project.modules as [DamperModule, IoModule];
    expect(damper).toMatchObject({
      type: "Damper",
      address: { group: 0, station: 1 },
      deviceType: "DMA-1_004",
      dampers: [{ name: "D-A", enabled: true }],
      alarm: { name: "", enabled: false },
      associatedFirecells: [1],
    });
    expect([damper.id, damper.dampers[0]!.id, damper.alarm.id, io.id].every((id) => uuid.test(id))).toBe(true);
    expect(io).toMatchObject({ type: "IO", address: { group: 0, station: 2 }, deviceType: "IOA" });
    expect(io.connections.map((c) => [c.type, c.position, c.action, c.name, c.associatedFirecellIds])).toEqual([
      ["selectable", 1, "Fire Alarm Input", "Det 1", [1]],
      ["selectable", 2, "", "", []],
      ["selectable", 3, "", "", []],
      ["selectable", 4, "", "", []],
    ]);
  });

  it("makes fire cells of the function-test records, with the default where the schedule cannot be used", () => {
    const { project, notes } = fromRecords([
      exercise(1, 8, 5, 0x05, "Weekly"),
      exercise(2, 3, 0, 0x00),
      exercise(3, 3, 0, 0x00),
      exercise(4, 3, 0, 0x81),
      exercise(5, 3, 0, 0x80, "External"),
    ]);
    const fallback = { option: "weekly_schedule", selectedDays: ["monday", "wednesday", "friday", "sunday"], selectedTime: "12:00" };
    expect(project.fireCells).toEqual([
      {
        id: 1,
        name: "Weekly",
        functionTestSettings: { option: "weekly_schedule", selectedDays: ["monday", "wednesday"], selectedTime: "8:05" },
      },
      { id: 2, name: "", functionTestSettings: fallback },
      { id: 3, name: "", functionTestSettings: fallback },
      { id: 4, name: "", functionTestSettings: fallback },
      { id: 5, name: "External", functionTestSettings: { ...fallback, option: "modbus_input" } },
    ]);
    expect(notes).toEqual([
      "Local module timer is not supported: Function test settings set to 12AM on Mon, Wed, Fri and Sun for firecell #2,3",
      "Invalid function test settings: Set to 12AM on Mon, Wed, Fri and Sun for firecell #4",
    ]);
  });

  it("guesses damper models from their damper points", () => {
    const models = (records: number[][], options: HeaderOptions = {}) =>
      fromRecords(records, options).project.modules.map((m) => [m.address, m.deviceType]);
    expect(models([cell1, dap(1, 1, 0x0001), dap(1, 1 | 2, 0x0002), dap(1, 1, 0x0003, "", "", "Second")])).toEqual([
      [{ group: 0, station: 1 }, "DMA-1_004"],
      [{ group: 0, station: 2 }, "DMA-0_004"],
      [{ group: 0, station: 3 }, "DMA-0_004"],
    ]);
    // A simple configuration's damper 2 name says nothing.
    expect(models([cell1, dap(1, 1, 0x0003, "", "", "Second")], { magic: 0xc0de, word68: 0xffff })).toEqual([
      [{ group: 0, station: 3 }, "DMA-1_004"],
    ]);
  });

  it("guesses I/O models from the digital terminals at each record's parameter and mask", () => {
    const { project, notes } = fromRecords([
      cell1,
      ioRecord(0xf1, 1, 0x0005, 10, 0x0001, "Only IOC"),
      ioRecord(0xf1, 1, 0x0006, 9, 0x0001, "Any"),
      ioRecord(0xf0, 1, 0x0006, 8, 0x0010, "Out"),
      ioRecord(0xf1, 1, 0x0007, 9, 0x0001),
      dap(1, 1, 0x0007),
      ioRecord(0xf1, 1, 0x4601, 9, 0x0001, "Far"),
    ]);
    const [far, ioc, any] = project.modules as [UnknownIoModule, IoModule, UnknownIoModule];
    expect(far).toMatchObject({ type: "unknownIo", address: {} });
    expect(ioc).toMatchObject({ type: "IO", deviceType: "IOC", address: { group: 0, station: 5 } });
    expect(ioc.connections.filter((c) => c.action !== "").map((c) => [c.type, c.position, c.name])).toEqual([
      ["selectable", 17, "Only IOC"],
    ]);
    // The output at word 8, bit 4 leaves the models with a terminal there: IOC, IOB and IOD (not IOA).
    expect(any).toMatchObject({ type: "unknownIo", deviceType: ["IOC", "IOB", "IOD"], address: { group: 0, station: 6 } });
    expect(any.connections).toEqual([
      {
        id: expect.stringMatching(uuid),
        type: "input",
        position: 1,
        inputParameter: 9,
        inputBit: 0,
        name: "Any",
        action: "Fire Alarm Input",
        associatedFirecellIds: [1],
      },
      {
        id: expect.stringMatching(uuid),
        type: "output",
        position: 5,
        outputParameter: 8,
        outputBit: 4,
        name: "Out",
        action: "Fire Alarm Output",
        associatedFirecellIds: [1],
      },
    ]);
    expect(notes).toEqual([
      "Could not determine the module type of the module at 00:06. You will need to select the module type later.",
      "Could not determine the module type of the module at 00:07. No module matches the I/O configuration. The module was skipped",
      "Could not determine the module type of the module at 70:01. You will need to select the module type later.",
    ]);
  });

  it("splits records by bit, so one mask fills several connections", () => {
    const { project, notes } = typed([cell1, ioRecord(0xf0, 1, 0x0002, 8, 0x0003, "Pair")], [[0x0002, "IOA"]]);
    const io = project.modules[0] as IoModule;
    expect(io.connections.map((c) => [c.position, c.action, c.name])).toEqual([
      [1, "Fire Alarm Output", "Pair"],
      [2, "Fire Alarm Output", "Pair"],
      [3, "", ""],
      [4, "", ""],
    ]);
    expect(notes).toEqual([]);
  });

  it("notes what it changed on damper modules, after all modules, address by address and each once", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { project, notes } = typed(
      [
        cell1,
        exercise(2, 12, 0, 1),
        dap(2, 1 | 4, 0x0003, "Smoke", "A"),
        dap(1, 4, 0x0003, "Heat", "B"),
        dap(9, 1, 0x0003, "", "A"),
        dap(8, 1, 0x0001),
        dap(1, 1 | 2, 0x0004, "", "", ""),
      ],
      [
        [0x0003, "DMA-1_004"],
        [0x0001, "DMA-0_004"],
        [0x0002, "DMA-1_004"],
        [0x0004, "DMB-1"],
        [0x0005, "DMA-0_004"],
      ],
    );
    const [one, two, three, five] = project.modules as DamperModule[];
    expect(three).toMatchObject({
      address: { group: 0, station: 3 },
      associatedFirecells: [2, 1],
      alarm: { name: "Smoke", enabled: true },
      dampers: [{ name: "A", enabled: true }],
    });
    expect(one).toMatchObject({
      deviceType: "DMA-0_004",
      associatedFirecells: [],
      alarm: { name: "", enabled: false },
      dampers: [
        { name: "00:01 Damper 1", enabled: true },
        { name: "", enabled: false },
      ],
    });
    expect(two).toMatchObject({ associatedFirecells: [], alarm: { enabled: false }, dampers: [{ name: "", enabled: false }] });
    expect(five!.address).toEqual({ group: 0, station: 5 });
    expect(project.modules.length).toBe(4);
    expect(notes).toEqual([
      "Unknown product: DMB-1. It may be supported in a later update of this application.",
      "Damper module 00:03 is in non-existant fire cell(s) 9. The module may have been skipped.",
      "00:03 was an alarm point in one fire cell but not another. This is not supported yet. It is now an alarm point in all its fire cells.",
      "Damper module 00:03 had several different names for its alarm point.",
      "Damper for module 00:03 was enabled in some fire cells but not in others. It is now enabled.",
      "Damper for module 00:03 had several different names.",
      "Damper module 00:01 is in non-existant fire cell(s) 8. The module may have been skipped.",
      "Module 00:02 is not in any fire cell.",
      "Module 00:05 is not in any fire cell.",
    ]);
    expect(warn.mock.calls.map((c) => c[0])).toEqual([
      "Unsupported device type: DMB-1",
      "No com list entry for 00:02",
      "No com list entry for 00:05",
    ]);
  });

  it("notes an unknown model key once, however many modules have it", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { project, notes } = typed(
      [],
      [
        [0x0001, "DMB-1"],
        [0x0002, "DMA-1_004"],
        [0x0003, "DMB-1"],
        [0x0004, "XYZ"],
        [0x0005, "DMB-1"],
      ],
    );
    expect(project.modules.map((m) => m.address)).toEqual([{ group: 0, station: 2 }]);
    expect(notes.filter((n) => n.startsWith("Unknown product"))).toEqual([
      "Unknown product: DMB-1. It may be supported in a later update of this application.",
      "Unknown product: XYZ. It may be supported in a later update of this application.",
    ]);
    expect(warn.mock.calls.map((c) => c[0]).filter((w) => w.startsWith("Unsupported"))).toEqual([
      "Unsupported device type: DMB-1",
      "Unsupported device type: XYZ",
    ]);
  });

  it("notes unknown terminals, conflicting actions and names of I/O modules", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { project, notes } = typed(
      [
        cell1,
        exercise(2, 12, 0, 1),
        ioRecord(0xf1, 1, 0x0002, 9, 0x0101, "In"),
        ioRecord(0xf1, 2, 0x0002, 9, 0x0001, "Other"),
        ioRecord(0xf0, 1, 0x0002, 8, 0x0001, "Out"),
        ioRecord(0xf0, 2, 0x0002, 8, 0x0002, "Out 2"),
      ],
      [[0x0002, "IOA"]],
    );
    const io = project.modules[0] as IoModule;
    expect(io.connections.slice(0, 2).map((c) => [c.action, c.name, c.associatedFirecellIds])).toEqual([
      ["Fire Alarm Input", "In", [1, 2]],
      ["Fire Alarm Output", "Out 2", [2]],
    ]);
    expect(notes).toEqual([
      "I/O module 00:02 had a configured input or output that does not exist. It was skipped.",
      "I/O for 00:02 had several different names.",
      "I/O module 00:02 had two different actions for a single I/O. The first one was kept.",
    ]);
    expect(warn.mock.calls.map((c) => String(c[0]).replace(/: \{.*/, ""))).toEqual([
      "No IO connection found for input struct in com list",
      "Different names for an IO",
      "Different actions for one output IO module",
    ]);
  });

  it("notes record types and logic it does not carry, and takes the settings from the header", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { project, notes } = fromRecords(
      [ioRecord(0xdf, 1, 0x0001, 3, 0x0003), moveRam(1, 2, 3, 4, 5, 6), ioRecord(0xe0, 1, 0x0001, 3, 0), ioRecord(0xdf, 1, 0x0001, 3, 4)],
      { logic: 2 * 900, pin: 0x0abc, watchdog: 0x801e, language: 1, do4: 8, name: "Site" },
      { 900: [0x0101, 6, 0] },
    );
    expect(notes.slice(-2)).toEqual([
      "Configuration contains unsupported I/O logic types (damper_failure_output, move_ram). They where skipped.",
      "Configuration contains I/O logic. It is not supported yet.",
    ]);
    expect(warn).toHaveBeenCalledWith("Config has logic tree");
    expect(project.settings).toEqual({
      projectName: "Site",
      pin: "0abc",
      watchdogTimeout: 30,
      language: "Swedish",
      do4: { fire: true, sumAlarm: false, nightMode: false, functionTest: false },
    });
    expect(fromRecords([], { magic: 0xc0de, name: "Site" }).project.settings.projectName).toBe("");
  });
});
