import { describe, expect, it } from "vitest";
import { configToCfgText, formatHexWords, readCfgText } from "./codec";
import { cfgWrites } from "./testSupport";

describe("formatHexWords", () => {
  it.each([
    [255, undefined, "$00FF"],
    [16384, undefined, "$4000"],
    [0xabcde, undefined, "$ABCDE"],
    [[1, 2], "", "00010002"],
    [[0x262, 0xffff], "0x", "0x0262FFFF"],
    [[], undefined, "$"],
  ] as const)("%j with prefix %j gives %j", (values, prefix, text) => {
    expect(formatHexWords(values, prefix)).toBe(text);
  });
});

describe("readCfgText", () => {
  it("reads marks and values in either case, skipping blanks, tabs and line ends", () => {
    const words = readCfgText("P0100\r\n\t0001 0002\n");
    expect(words.length).toBe(258);
    expect(words.slice(0, 256).every((w) => w === 0)).toBe(true);
    expect(words.slice(256)).toEqual([1, 2]);

    const lower = readCfgText("p00ff abcd");
    expect(lower.length).toBe(256);
    expect(lower[255]).toBe(0xabcd);

    // Values without a mark start at parameter 0; gaps between blocks read as 0.
    expect(readCfgText("0007 P0004 0009")).toEqual([7, 0, 0, 0, 9]);
    expect(readCfgText("")).toEqual([]);
    expect(readCfgText(" \n P0100 \n")).toEqual([]);
  });

  it("lets a mark point past the last parameter and fails only when a value is written there", () => {
    // After the value at 0x3FFF the cursor stands at 0x4000; the next mark moves it back.
    const words = readCfgText("P3FFF 0001 P0000 0002");
    expect(words.length).toBe(16384);
    expect([words[0], words[16383]]).toEqual([2, 1]);
    expect(readCfgText("P4000")).toEqual([]);
    expect(readCfgText("PFFFF P0001 0003")).toEqual([0, 3]);
  });

  it.each([
    ["P3FFF 0001 0002", "paramCursor overflow ($4000)"],
    ["P4000 0001", "paramCursor overflow ($4000)"],
    ["PFFFF\n1234", "paramCursor overflow ($FFFF)"],
    ["P0000 0001 P0000 0002", "Overwriting value at $0000 with 0002"],
    ["P00ff abcd P00FF ABcD", "Overwriting value at $00FF with ABcD"],
    ["# comment\nP0000 0001", "Unexpected char '#'."],
    ["R0000 0001", "Unexpected char 'R'."],
    ["r0000 0001", "Unexpected char 'r'."],
    ["P0000 0001\f0002", "Unexpected char '\f'."],
    ["\uFEFFP0000 0001", "Unexpected char '\uFEFF'."],
    ["P0000 00g1", "Invalid parameter format: expected hhhh, got '00g1'."],
    ["P0000 12", "Invalid parameter format: expected hhhh, got '12'."],
    ["P0000 1 234", "Invalid parameter format: expected hhhh, got '1 23'."],
    ["P01x0 0001", "Invalid position format: expected Phhhh, got '01x0'."],
    ["P 0100", "Invalid position format: expected Phhhh, got ' 010'."],
    ["P01", "Invalid position format: expected Phhhh, got '01'."],
    ["0001 P", "Invalid position format: expected Phhhh, got ''."],
    ["P0000 0001 x P0000 0001", "Unexpected char 'x'."],
  ])("refuses %j with %j", (text, message) => {
    expect(() => readCfgText(text)).toThrow(new Error(message));
  });
});

describe("configToCfgText", () => {
  it("writes one block per run, 16 values to a line and a blank line at each multiple of 256", () => {
    expect(configToCfgText([])).toBe("\n");
    expect(configToCfgText([0x1234])).toBe("P0000\n1234\n");
    const sparse: (number | undefined)[] = [];
    sparse[0x100] = 1;
    sparse[0x101] = 2;
    sparse[0x110] = 3;
    expect(configToCfgText(sparse)).toBe("P0100\n0001 0002\n\nP0110\n0003\n");

    const run: (number | undefined)[] = [];
    for (let p = 0x1f0; p <= 0x211; p++) run[p] = p;
    const row = (from: number, count: number) =>
      Array.from({ length: count }, (_, i) => (from + i).toString(16).toUpperCase().padStart(4, "0")).join(" ");
    expect(configToCfgText(run)).toBe(`P01F0\n${row(0x1f0, 16)}\n\n${row(0x200, 16)}\n${row(0x210, 2)}\n`);
  });

  it("writes what readCfgText reads back, undefined entries left out", () => {
    const words: (number | undefined)[] = [];
    for (const [p, w] of [
      [3, 0xffff],
      [4, 0],
      [300, 0xabcd],
      [511, 1],
      [512, 2],
      [16383, 7],
    ] as const)
      words[p] = w;
    words[5] = undefined;
    expect(readCfgText(configToCfgText(words))).toEqual(Array.from({ length: 16384 }, (_, p) => words[p] ?? 0));
  });

  it("wraps a configuration image as a raw text that writes the checksum last and the logic back on", () => {
    const image: (number | undefined)[] = [];
    image[66] = 30;
    image[67] = 9;
    image[69] = 1;
    image[70] = 5;
    for (let p = 256; p < 290; p++) image[p] = p * 3;
    image[262] = 0xbeef;
    image[263] = 0x1234;
    const text = configToCfgText(image, "velmoraConfig");

    expect(text.trimStart().startsWith("#@raw\n")).toBe(true);
    const body = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => [from + i, (from + i) * 3] as const);
    expect(cfgWrites(text)).toEqual([
      [64, 0],
      [65, 0],
      [262, 0],
      [263, 0],
      [66, 30],
      [67, 9],
      [69, 1],
      [70, 5],
      ...body(256, 262),
      ...body(264, 290),
      [262, 0xbeef],
      [263, 0x1234],
      [64, 1],
      [65, 1],
      [66, 0x801e],
    ]);
    // The image itself is the plain writer's text, its first mark on the indented line after the checksum reset.
    expect(text).toContain("        P0106\n        0000 0000\n        P0042\n001E 0009\n\nP0045\n0001 0005\n\nP0100\n");
    expect(text).toContain("\nP0108\n");
    expect(text).toContain("\nP0106\nBEEF 1234\n");
    expect(text.endsWith("        P0042\n        801E\n        ")).toBe(true);
  });

  it("writes the closing watchdog write as 8000 for a watchdog that is off, and refuses other kinds", () => {
    const image: (number | undefined)[] = [];
    image[66] = 0;
    expect(cfgWrites(configToCfgText(image, "velmoraConfig")).at(-1)).toEqual([66, 0x8000]);
    expect(() => configToCfgText(image, "other" as never)).toThrow(new Error("Unhandled case: other"));
  });
});
