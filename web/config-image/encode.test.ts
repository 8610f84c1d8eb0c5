import { crc32 } from "node:zlib";
import { describe, expect, it } from "vitest";
import { configToCfgText } from "../cfg/codec";
import { cfgWrites } from "../cfg/testSupport";
import { defaultConnections, type DamperModule, type IoConnection, type IoModule, type Project, type ProjectModule } from "../project";
import { configChecksum, configChecksumTable, encodeConfigImage, textField } from "./encode";
import { hexWords, imageOf, workedExample, workedExampleWords } from "./testSupport";

const damperAt = (station: number, cells: number[], more: Partial<DamperModule> = {}): DamperModule => ({
  id: `d${station}`,
  type: "Damper",
  address: { group: 0, station },
  deviceType: "DMA-1_004",
  dampers: [{ id: "x", name: "", enabled: true }],
  alarm: { id: "y", name: "", enabled: false },
  associatedFirecells: cells,
  ...more,
});

const ioAt = (station: number, group = 0, key: IoModule["deviceType"] = "IOA"): IoModule => ({
  id: `io${group}-${station}`,
  type: "IO",
  address: { group, station },
  deviceType: key,
  connections: defaultConnections(key),
});

const withModules = (modules: ProjectModule[], base = workedExample()): Project => ({ ...base, modules });

describe("configChecksum", () => {
  it("uses the reversed-test CRC-32 table and no final inversion", () => {
    expect([configChecksumTable.length, configChecksumTable[0], configChecksumTable[1], configChecksumTable[255]]).toEqual([
      256, 0xd202ef8d, 0xa505df1b, 0xff000000,
    ]);
    // Each entry is the common table's entry XOR 0xD202EF8D; the common entry of b is the raw sum of the one byte from 0.
    const common = (b: number) => ~crc32(Buffer.from([b]), 0xffffffff) >>> 0;
    expect(configChecksumTable.every((entry, b) => entry === (common(b) ^ 0xd202ef8d) >>> 0)).toBe(true);
    expect(configChecksum([])).toBe(0);
    expect(configChecksum([0])).toBe(0xd202ef8d);
    expect(configChecksum([0x61, 0x62, 0x63])).toBe(0x352441c2);
  });
});

describe("encodeConfigImage", () => {
  it("encodes the worked example word for word, with the checksum over the settings, the header and the rest", () => {
    const image = encodeConfigImage(workedExample());
    expect(image.length).toBe(366);
    const expected = imageOf({ 66: [30, 0], 69: [0, 5], ...workedExampleWords, 261: [0x1234] });
    expected[262] = 0x5c70;
    expected[263] = 0x2cb2;
    expect(image).toEqual(expected);
    // Nothing below 256 but the four settings words.
    expect(
      Object.keys(image)
        .map(Number)
        .filter((i) => i < 256 && image[i] !== undefined),
    ).toEqual([66, 67, 69, 70]);
  });

  it("writes the image in the velmoraConfig text in the write order the central unit needs", () => {
    const image = encodeConfigImage(workedExample());
    const words = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => [from + i, image[from + i]!] as const);
    expect(cfgWrites(configToCfgText(image, "velmoraConfig"))).toEqual([
      [64, 0],
      [65, 0],
      [262, 0],
      [263, 0],
      [66, 30],
      [67, 0],
      [69, 0],
      [70, 5],
      ...words(256, 262),
      ...words(264, 366),
      [262, 0x5c70],
      [263, 0x2cb2],
      [64, 1],
      [65, 1],
      [66, 0x801e],
    ]);
  });

  it("encodes the settings words, names, slices and shared type texts", () => {
    const base = workedExample();
    const project: Project = {
      ...base,
      settings: {
        ...base.settings,
        projectName: "ÅbcdefghijklmnoP",
        watchdogTimeout: 0,
        language: "Swedish",
        do4: { fire: true, functionTest: true, nightMode: false, sumAlarm: true },
      },
      fireCells: [{ id: 1, name: "€😀", functionTestSettings: { option: "modbus_input" } }],
      // Out of order: the slices and type list follow the address order.
      modules: [ioAt(1, 61), damperAt(3, [1]), damperAt(1, [1]), damperAt(2, [1])],
    };
    const image = encodeConfigImage(project);
    expect([image[66], image[67], image[69], image[70]]).toEqual([0, 8 | 4 | 1, 1, 5]);
    expect(image.slice(264, 272)).toEqual(textField("ÅbcdefghijklmnoP", 8));
    expect(image.slice(264, 272)).toEqual(hexWords("C562 6364 6566 6768 696A 6B6C 6D6E 6F00"));
    // The fire cell: started from outside, its name "?" for the euro sign and two for the emoji.
    expect(image.slice(288, 296)).toEqual(hexWords("FE01 0000 0000 0080 0000 0000 0000 0000"));
    expect(image.slice(296, 298)).toEqual(hexWords("3F3F 3F00"));
    const sliceAt = image[273]! / 2;
    expect(image.slice(sliceAt, sliceAt + 5)).toEqual(hexWords("0001 0003 3D01 3D01 0000"));
    const typesAt = image[274]! / 2;
    const types = image.slice(typesAt, typesAt + 5);
    expect(types[4]).toBe(0);
    expect(new Set(types.slice(0, 3)).size).toBe(1);
    expect(image.slice(types[0]! / 2, types[0]! / 2 + 5)).toEqual(textField("DMA-1_004", 5));
    expect(image.slice(types[3]! / 2)).toEqual(textField("IOA", 2));
    expect(types[3]).toBe(types[0]! + 10);
  });

  it("writes one damper-alarm-point record per fire cell with the same names and bits, empty fields for missing dampers", () => {
    const two = damperAt(5, [7, 3, 9], {
      deviceType: "DMA-0_004",
      dampers: [
        { id: "1", name: "", enabled: false },
        { id: "2", name: "Second", enabled: true },
      ],
      alarm: { id: "a", name: "Smoke", enabled: true },
    });
    // The fire-cell list is not consulted for damper modules.
    const image = encodeConfigImage({ ...withModules([two]), fireCells: [] });
    const records = [0, 1, 2].map((i) => image.slice(288 + 32 * i, 320 + 32 * i));
    expect(records.map((r) => r[0])).toEqual([0xda07, 0xda03, 0xda09]);
    for (const r of records) {
      expect(r.slice(1, 8)).toEqual([2 | 4, 5, 0, 0, 0, 0, 0]);
      expect(r.slice(8)).toEqual([...textField("Smoke", 8), ...textField("D1", 8), ...textField("Second", 8)]);
    }
    expect(image[288 + 96]).toBe(0);
  });

  it("gives the same words for the same project, whatever its ids", () => {
    const again = workedExample();
    again.modules = again.modules.map((m) => ({ ...m, id: crypto.randomUUID() }));
    expect(encodeConfigImage(again)).toEqual(encodeConfigImage(workedExample()));
  });

  const prefix = "Compilation assertion failed: ";
  const mutate = (change: (p: Project) => void) => {
    const p = workedExample();
    change(p);
    return p;
  };
  const damper = (p: Project) => p.modules[0] as DamperModule;
  const io = (p: Project) => p.modules[1] as IoModule;
  const connection = (p: Project, change: Partial<IoConnection>) => {
    io(p).connections[0] = { ...io(p).connections[0]!, ...change } as IoConnection;
  };

  it.each<[string, (p: Project) => void]>([
    ["Watchdog is required", (p) => delete p.settings.watchdogTimeout],
    ["Pin should be 4 decimal digits.", (p) => (p.settings.pin = "123")],
    ["Pin should be 4 decimal digits.", (p) => (p.settings.pin = "12345")],
    ["Pin should be 4 decimal digits.", (p) => (p.settings.pin = "abcd")],
    ["Fire cell id out of range", (p) => (p.fireCells[0]!.id = 0)],
    ["Fire cell id out of range", (p) => (p.fireCells[0]!.id = 256)],
    [
      "No weekdays selected",
      (p) => (p.fireCells[0]!.functionTestSettings = { option: "weekly_schedule", selectedDays: [], selectedTime: "1:00" }),
    ],
    ["Only ORLA/PEVA are damper modules", (p) => ((damper(p) as { deviceType: string }).deviceType = "DMA-1_015")],
    ["Damper module needs fire cell", (p) => (damper(p).associatedFirecells = [])],
    ["Fire cell id out of range", (p) => (damper(p).associatedFirecells = [1, 300])],
    ["Should be max 2 dampers.", (p) => (damper(p).dampers = [0, 1, 2].map((i) => ({ id: `${i}`, name: "", enabled: true })))],
    ["Missing group", (p) => (damper(p).address = { station: 1 })],
    ["Missing station", (p) => (damper(p).address = { group: 0 })],
    ["Group out of range", (p) => (damper(p).address = { group: 64, station: 1 })],
    ["Station out of range", (p) => (damper(p).address = { group: 0, station: 0 })],
    ["Station out of range", (p) => (damper(p).address = { group: 61, station: 64 })],
    ["Group should be standard.", (p) => (damper(p).address = { group: 5, station: 1 })],
    ["IO module 00:02, selectable #1 unsupported action Standby Input", (p) => connection(p, { action: "Standby Input" })],
    ["IO module 00:02, selectable #1 have no firecells", (p) => connection(p, { associatedFirecellIds: [] })],
    ["IO module 00:02, selectable #1 firecell 0 is out of range", (p) => connection(p, { associatedFirecellIds: [1, 0] })],
    ["IO module 00:02, selectable #1 firecell 2 does not exist", (p) => connection(p, { associatedFirecellIds: [2] })],
    [
      "IO module 00:--, selectable #1 firecell 2 does not exist",
      (p) => ((io(p).address = { group: 0 }), connection(p, { associatedFirecellIds: [2] })),
    ],
    // An I/O module without actions still needs an address for its slice.
    ["Missing station", (p) => ((io(p).address = { group: 0 }), connection(p, { action: "" }))],
    ["Unknown IO module cannot be uploaded", (p) => (p.modules[1] = { ...io(p), type: "unknownIo", deviceType: ["IOA", "IOD"] })],
  ])("fails with %j", (text, change) => {
    expect(() => encodeConfigImage(mutate(change))).toThrow(new Error(prefix + text));
  });

  it("takes images up to 16352 words and refuses larger ones with the size and how much to cut", () => {
    // 288 + 16 per fire cell + 32 per damper record + 1 + 3 (one slice) + 4 + 1 type words + the two type texts (5 + 2).
    const project = withModules([damperAt(1, new Array(501).fill(1)), ioAt(2), ioAt(3), ioAt(4)]);
    expect(encodeConfigImage(project).length).toBe(16352);
    project.fireCells.push({ ...project.fireCells[0]!, id: 2 });
    expect(() => encodeConfigImage(project)).toThrow(
      new Error("The configuration is too large!\nMax: 16352\nSize: 16368 (16 over limit)\nReduce size by 0.1%"),
    );
  });
});
