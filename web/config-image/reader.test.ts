import { describe, expect, it, vi } from "vitest";
import { configToCfgText } from "../cfg/codec";
import type { DamperModule } from "../project";
import { decodeConfigImage, type DecodedConfig, type LogicNode } from "./decode";
import { encodeConfigImage } from "./encode";
import { exampleConfigCfg } from "./example";
import { buildImage, dap, exercise, ioRecord, moveRam } from "./fixtures";
import { projectFromConfig } from "./project";
import { comListRows, headerCells, logicCode, logicRows, readConfigSource, settingsRows, type CentralConnection } from "./reader";
import { t, workedExample } from "./testSupport";

function central(words: readonly (number | undefined)[]) {
  const asked: number[] = [];
  const connection: CentralConnection & { closed: number } = {
    closed: 0,
    readParameter: async (p) => {
      asked.push(p);
      const w = words[p];
      return w === undefined ? { type: "error", error: "silent" } : { type: "ok", value: w };
    },
    disconnect() {
      this.closed++;
    },
  };
  return { connection, asked, connect: vi.fn((_address: string) => connection) };
}

describe("the built-in example", () => {
  it("decodes to one damper module at 00:01 in fire cell 1 whose function test falls back to the default", async () => {
    const decoded = await readConfigSource(undefined, () => {
      throw new Error("no connection for the example");
    });
    expect(headerCells(decoded)).toEqual([
      ["magicId", "$CFDA"],
      ["version", "$0101"],
      ["totalSize", "$0082"],
      ["comlistOffset", "$0220"],
      ["logicOffset", "$0000"],
      ["pinCode", "$1234"],
      ["configChecksum", "$00000000"],
      ["projectName", "Example CFG"],
    ]);
    expect(settingsRows(decoded)).toEqual([
      ["Watchdog", "30 s"],
      ["DO4 (driftcfg)", "$0000"],
      ["Langauge", "English ($0000)"],
      ["Excercise interval", "5 s"],
    ]);
    expect(comListRows(decoded).map((r) => [r.type, r.fireCell, r.id, r.time, r.days, r["DAP-bits"], r.damper1])).toEqual([
      ["damper_alarm_point", "1", "", "", "", "D1 ", "Damper 1"],
      ["exercise", "1", "Fire Cell 1", "12:00", "-------", "", ""],
    ]);
    expect([logicRows(decoded), logicCode(decoded)]).toEqual([[], ""]);

    const notes: string[] = [];
    const project = projectFromConfig(decoded, t, (n) => notes.push(n));
    expect(project.modules.map((m) => [m.address, m.deviceType, (m as DamperModule).associatedFirecells])).toEqual([
      [{ group: 0, station: 1 }, "DMA-1_004", [1]],
    ]);
    expect(notes).toEqual([
      "Local module timer is not supported: Function test settings set to 12AM on Mon, Wed, Fri and Sun for firecell #1",
    ]);
    expect(project.settings).toMatchObject({ projectName: "Example CFG", pin: "1234", watchdogTimeout: 30 });
  });
});

describe("readConfigSource", () => {
  it("reads a cfg text, refusing the upload text with its comments and a text that ends too early", async () => {
    const image = encodeConfigImage(workedExample());
    const plain = await readConfigSource({ cfg: configToCfgText(image) }, vi.fn());
    expect(plain.header.projectName).toBe("Demo");
    await expect(readConfigSource({ cfg: configToCfgText(image, "velmoraConfig") }, vi.fn())).rejects.toThrow(
      new Error("Unexpected char '#'."),
    );
    await expect(readConfigSource({ cfg: exampleConfigCfg.replace(/0000\n$/, "") }, vi.fn())).rejects.toThrow(
      new Error("Read undefined at 320"),
    );
  });

  it("reads a central unit word by word and disconnects after success and after failure", async () => {
    const image = encodeConfigImage(workedExample());
    image[68] = 0;
    const good = central(image);
    const decoded = await readConfigSource({ ip: "127.0.0.1:1024" }, good.connect);
    expect(good.connect).toHaveBeenCalledWith("127.0.0.1:1024");
    expect(decoded).toEqual(decodeConfigImage(image));
    expect(new Set(good.asked).size).toBe(good.asked.length);
    expect(good.connection.closed).toBe(1);

    const silent = central(image.slice(0, 300));
    await expect(readConfigSource({ ip: "127.0.0.1" }, silent.connect)).rejects.toThrow(new Error("Read undefined at 300"));
    expect(silent.asked.at(-1)).toBe(300);
    expect(silent.connection.closed).toBe(1);
  });
});

describe("the tables", () => {
  it("shows each record type's columns", () => {
    const decoded = decodeConfigImage(
      buildImage({}, [
        exercise(3, 7, 5, 0x7f & ~2, "Lobby"),
        ioRecord(0xf0, 2, 0x3d05, 8, 0x0010, "Fan"),
        moveRam(0x0001, 7, 0x00ff, 0x3e3f, 8, 0xff00, "copy"),
        dap(4, 1 | 2 | 4 | 16 | 32, 0x0002, "Smoke", "A", "B"),
      ]),
    );
    const [ex, out, move, point] = comListRows(decoded);
    expect(ex).toMatchObject({ id: "Lobby", fireCell: "3", time: "07:05", days: "M-WTFSS" });
    expect(out).toMatchObject({
      id: "Fan",
      type: "fire_output",
      fireCell: "2",
      param: "61:05 $0008",
      bitmask: "$0010",
      polarity: "$0000",
      dest: "",
    });
    expect(move).toMatchObject({
      id: "copy",
      fireCell: "",
      param: "00:01 $0007",
      bitmask: "$00FF",
      dest: "62:63 $0008 Mask: $FF00",
      polarity: "",
    });
    expect(point).toMatchObject({
      id: "",
      "DAP-bits": "D1 D2 AL R1 R2 ",
      bitmask: "$0000",
      damper1: "A",
      damper2: "B",
      alarm: "Smoke",
      time: "",
    });
  });

  const node = (type: LogicNode["type"], more: Partial<LogicNode> = {}, children: LogicNode[] = []): LogicNode => ({
    position: 0,
    type,
    size: 6,
    children,
    rawParameters: [],
    ...more,
  });
  const input = (index: number, mask: number) =>
    node("vaduInputBit", { cacheIndex: index, cacheMask: mask, failState: 0, flags: { invert: true } });
  const trees = (...logicTrees: LogicNode[]) => ({ logicTrees }) as DecodedConfig;

  it("lists logic nodes depth first with their depth, fields and flags", () => {
    const tree = node("root", { position: 400, rawParameters: [0x0101, 0x8006, 0] }, [
      node("or", { position: 403, size: 8, flags: { completeBooleanEvaluation: false, invertChildren: true } }, [input(1, 0x8000)]),
      node("vaduParReadCache", {
        position: 420,
        size: 20,
        cacheIndex: 2,
        vaduAddr: { group: 0, station: 5 },
        parameter: 300,
        errorParameter: 1,
        errorMask: 0xf,
        flags: { callDAP: false },
      }),
    ]);
    const rows = logicRows(trees(tree, node("root", { position: 500 })));
    expect(rows.map((r) => [r.Tree, r.Position, r.Type])).toEqual([
      ["", "$0190", "root (6)"],
      ["#", "$0193", "or (8)"],
      ["##", "$0000", "vaduInputBit (6)"],
      ["#", "$01A4", "vaduParReadCache (20)"],
      ["", "$01F4", "root (6)"],
    ]);
    expect(rows[0]).toMatchObject({ Raw: "$0101 $8006 $0000", Invert: "", CacheIndex: "" });
    expect(rows[1]).toMatchObject({ CompleteBooleanEvaluation: "false", InvertChildren: "true", Invert: "", TriggerOn: "" });
    expect(rows[2]).toMatchObject({ Invert: "true", CacheIndex: "1", CacheMask: "$8000", FailState: "$0000" });
    expect(rows[3]).toMatchObject({ CallDAP: "false", VaduAddr: "00:05", Parameter: "$012C", ErrorParameter: "$0001", ErrorMask: "$000F" });
  });

  it("writes the first tree as pseudo code, with jumps where evaluation may stop early", () => {
    const tree = node("root", {}, [
      node("or", { flags: { completeBooleanEvaluation: false } }, [input(1, 1), input(2, 2), input(3, 0x8000)]),
      node("vaduOutputBitAnd", { cacheIndex: 4, cacheMask: 0x10, flags: { completeBooleanEvaluation: true } }, [input(5, 1), input(6, 1)]),
      node("vaduOutputWord", { cacheIndex: 7, cacheMask: 0xffff }, [
        node("vaduInputWord", { cacheIndex: 8, cacheMask: 0xffff }, [node("readCache")]),
        input(9, 1),
      ]),
      node("and", { flags: { completeBooleanEvaluation: false } }, [input(1, 1), input(2, 1)]),
      node("writeCache", {}, [
        node("vaduParWriteCache", { cacheIndex: 7, parameter: 300, vaduAddr: { group: 61, station: 2 }, flags: { callDAP: false } }),
        node("vaduParReadCache", { cacheIndex: 8, vaduAddr: { group: 0, station: 3 }, flags: { callDAP: true } }),
      ]),
    ]);
    expect(logicCode(trees(tree, node("root", {}, [input(99, 1)])))).toBe(
      [
        "stack = []",
        "R = 0",
        "cache = []",
        "  R = 0",
        "  stack.push(R)",
        "    R = cache[1 mask 0x0001]",
        "  R = R | stack.pop()",
        "  if(R) goto label0",
        "  stack.push(R)",
        "    R = cache[2 mask 0x0002]",
        "  R = R | stack.pop()",
        "  if(R) goto label0",
        "  stack.push(R)",
        "    R = cache[3 mask 0x8000]",
        "  R = R | stack.pop()",
        "  label0:",
        "  R = 0xFFFF",
        "  stack.push(R)",
        "    R = cache[5 mask 0x0001]",
        "  R = R & stack.pop()",
        "  stack.push(R)",
        "    R = cache[6 mask 0x0001]",
        "  R = R & stack.pop()",
        "  cache[4 mask 0x0010] = R",
        "  R = 0",
        "    R = cache[8 mask 0xffff]",
        "    stack.push(R)",
        "    R = stack.pop()",
        "  cache[7 mask 0xffff] = R",
        "  R = 0xFFFF",
        "  stack.push(R)",
        "    R = cache[1 mask 0x0001]",
        "  R = R & stack.pop()",
        "  if(!R) goto label1",
        "  stack.push(R)",
        "    R = cache[2 mask 0x0001]",
        "  R = R & stack.pop()",
        "  label1:",
        "    writeParam(300, 61:02, cache[7])",
        "    cache[8] = readDAP(00:03)",
        "",
      ].join("\n"),
    );
  });
});
