import { describe, expect, it } from "vitest";
import { decodeConfigChar, decodeConfigImage, decodeConfigImageFetching, type WordSource } from "./decode";
import { encodeConfigImage } from "./encode";
import { buildImage, dap, exercise, ioRecord, moveRam } from "./fixtures";
import { workedExample } from "./testSupport";

/** The worked example as a central unit holds it: word 68 answered too. */
function workedImage() {
  const image = encodeConfigImage(workedExample());
  image[68] = 0;
  return image;
}

/** A source that records the parameters asked for. */
function recording(image: readonly (number | undefined)[]): [WordSource, number[]] {
  const asked: number[] = [];
  return [(p) => (asked.push(p), image[p]), asked];
}

const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

describe("decodeConfigImage", () => {
  it("reads the worked example's header, settings, records and module types", () => {
    const decoded = decodeConfigImage(workedImage());
    expect(decoded.header).toMatchObject({
      magicId: 0xcfda,
      configType: "velmoraEdit",
      version: 258,
      totalSize: 220,
      comlistOffset: 576,
      logicOffset: 0,
      pinCode: 0x1234,
      projectName: "Demo",
    });
    expect(decoded.extraParameters).toEqual({
      watchdogParam: 30,
      watchdog: 30,
      do4CfgParam: 0,
      do4Cfg: { fire: false, sumAlarm: false, nightMode: false, functionTest: false },
      languageId: 0,
      language: "English",
      excerciseInterval: 5,
    });
    expect(decoded.comlistStructures).toEqual([
      {
        type: "exercise",
        fireCell: 1,
        hour: 12,
        min: 0,
        weekdaysBitmap: 5,
        weekdays: { monday: true, tuesday: false, wednesday: true, thursday: false, friday: false, saturday: false, sunday: false },
        name: "Fire Cell 1",
      },
      {
        type: "damper_alarm_point",
        fireCell: 1,
        dapBitmask: 1,
        dapStruct: { damper1: true, damper2: false, alarm: false, regulating1: false, regulating2: false },
        vaduAddrParam: 1,
        vaduAddr: { group: 0, station: 1 },
        setpoint1: 0,
        setpoint2: 0,
        setpointUnit1: 0,
        setpointUnit2: 0,
        logicBitmask: 0,
        alarmId: "Alarm",
        damper1Id: "D-A",
        damper2Id: "",
      },
      {
        type: "fire_input",
        fireCell: 1,
        vaduAddrParam: 2,
        vaduAddr: { group: 0, station: 2 },
        parameter: 9,
        bitmask: 1,
        polarity: 0,
        id: "Det 1",
      },
    ]);
    expect(decoded.logicTrees).toEqual([]);
    expect(decoded.moduleTypes).toEqual([
      { address: { group: 0, station: 1 }, key: "DMA-1_004" },
      { address: { group: 0, station: 2 }, key: "IOA" },
    ]);
  });

  it("asks for each word it needs once, in reading order; a version-257 image has no extended header", () => {
    const [source, asked] = recording(workedImage());
    decodeConfigImage(source);
    expect(asked).toEqual([...range(256, 287), ...range(66, 70), ...range(288, 356), ...range(359, 363), 357, 364, 365]);

    const [old, oldAsked] = recording(buildImage({ version: 257, comList: 544 }, [dap(1, 1, 0x0001)]));
    const decoded = decodeConfigImage(old);
    expect(oldAsked.slice(0, 16)).toEqual(range(256, 271));
    expect(oldAsked[16]).toBe(66);
    expect(decoded.moduleTypes).toBeUndefined();
  });

  it("reads the record types it knows, and configuration types and languages by their words", () => {
    const decoded = decodeConfigImage(
      buildImage({ magic: 0x1234, language: 7, do4: 0x000f, watchdog: 0x801e }, [
        ioRecord(0xdf, 2, 0x3d05, 12, 0x8001, "failure"),
        ioRecord(0xcf, 3, 0x0005, 13, 4),
        moveRam(0x0001, 7, 0x00ff, 0x3e3f, 8, 0xff00, "copy"),
        exercise(4, 0x0117, 0x013b, 0x01ff),
      ]),
    );
    expect(decoded.header.configType).toBeUndefined();
    expect(decoded.extraParameters).toMatchObject({ watchdogParam: 0x801e, watchdog: 30, language: "English", languageId: 7 });
    expect(decoded.extraParameters.do4Cfg).toEqual({ fire: true, sumAlarm: true, nightMode: true, functionTest: true });
    expect(decoded.comlistStructures.map((r) => r.type)).toEqual([
      "damper_failure_output",
      "communication_failure_output",
      "move_ram",
      "exercise",
    ]);
    expect(decoded.comlistStructures[0]).toMatchObject({
      vaduAddr: { group: 61, station: 5 },
      parameter: 12,
      bitmask: 0x8001,
      id: "failure",
    });
    expect(decoded.comlistStructures[2]).toMatchObject({
      srcVaduAddr: { group: 0, station: 1 },
      destVaduAddr: { group: 62, station: 63 },
      destMask: 0xff00,
      id: "copy",
    });
    // Exercise words are taken as their low bytes.
    expect(decoded.comlistStructures[3]).toMatchObject({ hour: 0x17, min: 0x3b, weekdaysBitmap: 0xff });
    expect(decodeConfigImage(buildImage({ language: 1 }, [])).extraParameters.language).toBe("Swedish");
  });

  it("ends a simple configuration's com list at the first damper point above word 68, and reads no logic there", () => {
    const decoded = decodeConfigImage(
      buildImage({ magic: 0xc0de, word68: 0x0005, logic: 2 * 900 }, [
        dap(1, 1, 0x0003),
        exercise(1, 1, 0, 1),
        dap(1, 1, 0x0006),
        dap(1, 1, 0x0004),
      ]),
    );
    expect(decoded.header.configType).toBe("simple");
    expect(decoded.comlistStructures.map((r) => r.type)).toEqual(["damper_alarm_point", "exercise"]);
    expect(decoded.logicTrees).toEqual([]);
  });

  it.each([
    [134, "å"],
    [138, "å"],
    [229, "å"],
    [132, "ä"],
    [228, "ä"],
    [148, "ö"],
    [246, "ö"],
    [139, "Å"],
    [143, "Å"],
    [154, "Å"],
    [197, "Å"],
    [133, "Ä"],
    [142, "Ä"],
    [146, "Ä"],
    [196, "Ä"],
    [135, "Ö"],
    [153, "Ö"],
    [214, "Ö"],
    [65, "A"],
    [0xe9, "é"],
    [1, "\u0001"],
  ])("reads the byte %i as %j", (byte, char) => {
    expect(decodeConfigChar(byte)).toBe(char);
  });

  it("reads names up to their first byte 0, all 16 characters when there is none", () => {
    const decoded = decodeConfigImage(buildImage({}, [], { 264: [0x8641, 0x00ff, 0x4242, 0, 0, 0, 0, 0] }));
    expect(decoded.header.projectName).toBe("åA");
    const full = decodeConfigImage(buildImage({}, [], { 264: new Array<number>(8).fill(0x4142) }));
    expect(full.header.projectName).toBe("AB".repeat(8));
  });

  const withLogic = (at: number, words: number[]) => buildImage({ logic: 2 * at }, [], { [at]: words });
  const root = (size: number, sibling = 0) => [0x0101, size, sibling];
  const chain = Array.from({ length: 20 }, (_, i) => (i < 19 ? root(0x8006, 6) : root(6))).flat();

  it.each<[string, () => (number | undefined)[]]>([
    ["Read undefined at 256", () => []],
    ["Read undefined at 292", () => buildImage({}, [exercise(1, 0, 0, 1)]).slice(0, 292)],
    ["Read undefined at 288.5", () => buildImage({ comList: 577 }, [])],
    ["Too large param cursor: 16384", () => buildImage({ comList: 2 * 16383 }, [[0xfe01]])],
    ["Unexpected typeId $0012.", () => buildImage({}, [[0x1201]])],
    ["Invalid logic typeTypeCode: $0102.", () => withLogic(400, [0x0102, 6, 0])],
    ["Odd size in logic tree.", () => withLogic(400, [0x0101, 7, 0])],
    ["Unknown logic typeCode: 4.", () => withLogic(400, [0x0404, 6, 0])],
    ["Unknown logic typeCode: 99.", () => withLogic(400, [0x6363, 6, 0])],
    ["Overran length: read: 8 bytes, size: 6 bytes", () => withLogic(400, [0x0202, 6, 0, 0])],
    ["Odd sibling in logic tree.", () => withLogic(400, [0x0101, 6, 3])],
    // A node whose first child and next sibling lie at the same place, twenty deep.
    ["Logic node read twice at 457", () => withLogic(400, chain)],
    ["Mismatched groups in address slice", () => buildImage({ version: 258, slices: 2 * 600 }, [], { 600: [0x0001, 0x3d02, 0] })],
    ["Invalid slice 00:05-00:02", () => buildImage({ version: 258, slices: 2 * 600 }, [], { 600: [0x0005, 0x0002, 0] })],
    [
      "Overlapping vadu address slices",
      () => buildImage({ version: 258, slices: 2 * 600 }, [], { 600: [0x0001, 0x0003, 0x0003, 0x0004, 0] }),
    ],
    [
      "Type list is too short",
      () => buildImage({ version: 258, slices: 2 * 600, types: 2 * 610 }, [], { 600: [1, 2, 0], 610: [2 * 620, 0], 620: [0x4100] }),
    ],
  ])("fails with %j", (message, image) => {
    let reads = 0;
    const words = image();
    expect(() => decodeConfigImage((p) => (reads++, words[p]))).toThrow(new Error(message));
    expect(reads).toBeLessThan(200);
  });

  it("reads logic trees with their fields, flags and raw words, children before the next sibling", () => {
    const decoded = decodeConfigImage(
      withLogic(400, [
        ...[0x0101, 0x8006, 0], // root, its child right after it
        ...[0x0202, 0x8008, 2 * (421 - 403), 0x0028], // or with two children; completeBooleanEvaluation and invertChildren
        ...[0x0a0a, 14, 14, 0x0013, 1, 0x0001, 0], // vaduInputBit: invert, useFailState, triggerOn
        ...[0x0d0d, 14, 0, 0x0000, 2, 0x0002, 1], // vaduInputWord
        ...[0x1f1f, 20, 0, 0x0004, 3, 0x3d, 0x05, 300, 301, 0x00f0], // vaduParWriteCache with callDAP
      ]),
    );
    const [rootNode] = decoded.logicTrees;
    expect(rootNode).toMatchObject({ position: 400, type: "root", size: 6, rawParameters: [0x0101, 0x8006, 0] });
    const [or, write] = rootNode!.children;
    expect(or).toMatchObject({ position: 403, type: "or", size: 8, flags: { completeBooleanEvaluation: true, invertChildren: true } });
    expect(or!.children.map((c) => [c.type, c.position, c.flags, c.cacheIndex, c.cacheMask, c.failState])).toEqual([
      ["vaduInputBit", 407, { invert: true, useFailState: true, triggerOn: true, invertChildren: false }, 1, 1, 0],
      ["vaduInputWord", 414, { invert: false, useFailState: false, invertChildren: false }, 2, 2, 1],
    ]);
    expect(write).toMatchObject({
      type: "vaduParWriteCache",
      flags: { callDAP: true },
      cacheIndex: 3,
      vaduAddr: { group: 61, station: 5 },
      parameter: 300,
      errorParameter: 301,
      errorMask: 0xf0,
      rawParameters: [0x1f1f, 20, 0, 4, 3, 0x3d, 5, 300, 301, 0xf0],
    });
  });
});

describe("decodeConfigImageFetching", () => {
  it("fetches each word the decoder touches once, one at a time in reading order, and decodes as the direct reading does", async () => {
    const image = workedImage();
    const fetched: number[] = [];
    let running = 0;
    const decoded = await decodeConfigImageFetching(async (p) => {
      expect(running++).toBe(0);
      fetched.push(p);
      await new Promise((r) => setTimeout(r, 0));
      running--;
      return image[p];
    });
    expect(fetched).toEqual([...range(256, 287), ...range(66, 70), ...range(288, 356), ...range(359, 363), 357, 364, 365]);
    expect(decoded).toEqual(decodeConfigImage(image));
  });

  it("fails with the first word that the fetch cannot give, and with the fetch's own failure", async () => {
    const fetched: number[] = [];
    await expect(decodeConfigImageFetching(async (p) => (fetched.push(p), undefined))).rejects.toThrow(new Error("Read undefined at 256"));
    expect(fetched).toEqual([256]);

    // Without word 68 (which the encoder leaves out) the reading stops there.
    const image = encodeConfigImage(workedExample());
    await expect(decodeConfigImageFetching(async (p) => image[p])).rejects.toThrow(new Error("Read undefined at 68"));
    await expect(
      decodeConfigImageFetching(async (p) => (p === 300 ? Promise.reject(new Error("cancelled")) : workedImage()[p])),
    ).rejects.toThrow("cancelled");
  });
});
