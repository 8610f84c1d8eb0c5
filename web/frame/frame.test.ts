import { describe, expect, it, vi } from "vitest";
import type { UnitConnectionProps } from "../ipc";
import { argumentText, callerLocation, forwardConsoleToLog } from "./console";
import { toBusConnection, toUnitConnection } from "./connection";

describe("callerLocation", () => {
  it.each([
    [
      "an engine stack that begins with Error",
      "Error\n    at callerLocation (http://app.example/assets/index.js:10:5)\n    at console.log (http://app.example/assets/index.js:20:7)\n    at onClick (http://app.example/assets/index.js:30:9)",
      "[http://app.example/assets/index.js:30:9] ",
    ],
    [
      "an anonymous caller",
      "Error\n    at a (x.js:1:1)\n    at b (x.js:2:2)\n    at http://app.example/assets/index.js:31:3",
      "[http://app.example/assets/index.js:31:3] ",
    ],
    [
      "a stack without the Error line",
      "callerLocation@http://app.example/a.js:1:1\nlog@http://app.example/a.js:2:2\nonClick@http://app.example/a.js:3:3\n",
      "[http://app.example/a.js:3:3] ",
    ],
    ["a stack that is too short", "Error\n    at a (x.js:1:1)", ""],
    ["an empty stack", "", ""],
    ["a line without a location", "Error\n a\n b\n (native)", "[native] "],
  ])("reads %s", (_, stack, prefix) => {
    expect(callerLocation(stack)).toBe(prefix);
  });
});

describe("forwardConsoleToLog", () => {
  function fakeConsole() {
    const calls = { log: vi.fn(), debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn(), assert: vi.fn() };
    const target = { ...calls };
    const sent: [number, string][] = [];
    forwardConsoleToLog(async (level, message) => void sent.push([level, message]), target as unknown as Console);
    return { target: target as unknown as Console, calls, sent };
  }

  it("sends each operation at its level after calling the one it replaces", () => {
    const { target, calls, sent } = fakeConsole();
    target.log("a", 1);
    target.debug("b");
    target.info("c");
    target.warn("d");
    target.error("e", true);
    expect(calls.log).toHaveBeenCalledWith("a", 1);
    expect(sent.map(([level, m]) => [level, m.replace(/^\[[^\]]*\] /, "")])).toEqual([
      [1, "a 1"],
      [2, "b"],
      [3, "c"],
      [4, "d"],
      [5, "e true"],
    ]);
    expect(sent[0]![1]).toMatch(/^\[.+frame\.test\.ts:\d+:\d+\] a 1$/);
  });

  it("writes plain objects as JSON, other objects as text, and never throws", () => {
    const circular: Record<string, unknown> = { name: "loop" };
    circular.self = circular;
    class Point {
      toString() {
        return "Point(1, 2)";
      }
    }
    expect(argumentText({ a: 1, b: [true, null] })).toBe('{"a":1,"b":[true,null]}');
    expect(argumentText(Object.assign(Object.create(null), { x: 1 }))).toBe('{"x":1}');
    expect(argumentText(new Point())).toBe("Point(1, 2)");
    expect(argumentText(circular)).toBe("[object Object]");
    expect(argumentText({ big: 10n })).toBe("[object Object]");
    expect(argumentText(Object.create(null))).toBe("{}");
    const { target, sent } = fakeConsole();
    expect(() => target.error("failed:", circular)).not.toThrow();
    expect(sent[0]![1]).toMatch(/failed: \[object Object\]$/);
  });

  it("forwards a failed assertion as an error", () => {
    const { target, calls, sent } = fakeConsole();
    target.assert(true, "fine");
    target.assert(false, "broken", 3);
    expect(calls.assert).toHaveBeenCalledTimes(2);
    expect(sent).toEqual([[5, "Assertion failed: broken 3"]]);
  });
});

describe("toUnitConnection", () => {
  it.each<[string, UnitConnectionProps, unknown]>([
    [
      "drops the gateway's default port",
      { type: "net", socketAddr: "192.168.0.234:1024", vaduUnit: { module: { group: 0, station: 1 } } },
      { type: "net", socketAddr: "192.168.0.234", vaduUnit: { group: 0, station: 1 } },
    ],
    [
      "keeps any other port",
      { type: "net", socketAddr: "192.168.0.234:1025", vaduUnit: "central" },
      { type: "net", socketAddr: "192.168.0.234:1025", vaduUnit: "central" },
    ],
    [
      "keeps digits 1024 without a colon",
      { type: "net", socketAddr: "10.0.0.11024", vaduUnit: "central" },
      { type: "net", socketAddr: "10.0.0.11024", vaduUnit: "central" },
    ],
    [
      "turns a null baud rate into an absent one",
      { type: "serial", serialPort: "/dev/ttyUSB0", baudrate: null, vaduUnit: { module: { group: 61, station: 5 } } },
      { type: "serial", serialPort: "/dev/ttyUSB0", vaduUnit: { group: 61, station: 5 } },
    ],
    [
      "keeps a baud rate",
      { type: "serial", serialPort: "COM3", baudrate: 9600, vaduUnit: { module: { group: 0, station: 2 } } },
      { type: "serial", serialPort: "COM3", baudrate: 9600, vaduUnit: { group: 0, station: 2 } },
    ],
  ])("%s", (_, props, expected) => {
    const converted = toUnitConnection(props);
    expect(converted).toStrictEqual(expected);
    expect("baudrate" in converted && converted.baudrate === undefined).toBe(false);
  });

  it("converts a bus connection the same way", () => {
    expect(toBusConnection({ type: "net", socketAddr: "127.0.0.1:1024" })).toStrictEqual({ type: "net", socketAddr: "127.0.0.1" });
    expect(toBusConnection({ type: "serial", serialPort: "/dev/ttyS0", baudrate: null })).toStrictEqual({
      type: "serial",
      serialPort: "/dev/ttyS0",
    });
  });
});
