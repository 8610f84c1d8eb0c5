import { describe, expect, it } from "vitest";
import type { CfgProgress, CfgUploadResult, VaduBusConnection, VaduUnit } from "../client";
import { currentUnit, estimatedTime, overallProgress, uploadCfgToUnits, type UnitProgress } from "./upload";

/** A bus whose uploads send two progress events and end with the result scripted per unit label. */
function fakeBus(results: Record<string, CfgUploadResult>) {
  const posts: string[] = [];
  const bus = {
    uploadCfg(unit: VaduUnit, _cfg: string, onProgress: (p: CfgProgress) => void) {
      const key = unit === "central" ? "central" : `${unit.group}:${unit.station}`;
      posts.push(key);
      const result = (async () => {
        onProgress({ progress: 0.5, writeSuccessful: true });
        onProgress({ progress: 1, writeSuccessful: false });
        return results[key] ?? "completed";
      })();
      return [() => {}, result] as const;
    },
  };
  return { bus: bus as unknown as VaduBusConnection, posts };
}

const m1 = { group: 0, station: 1 };
const m2 = { group: 0, station: 2 };

describe("uploadCfgToUnits", () => {
  it("writes one unit after another and stops at the first error; the later units stay waiting", async () => {
    const { bus, posts } = fakeBus({ central: "silent" });
    const published: UnitProgress[][] = [];
    const result = await uploadCfgToUnits(bus, "P0000 0001", [m1, "central", m2], (p) => published.push(p));
    expect(result).toBe("silent");
    expect(posts).toEqual(["0:1", "central"]);
    expect(published[0]!.map((e) => e.progress)).toEqual(["waiting", "waiting", "waiting"]);
    expect(published[1]!.map((e) => e.progress)).toEqual([0.5, "waiting", "waiting"]);
    expect(published.at(-1)!.map((e) => e.progress)).toEqual(["completed", "silent", "waiting"]);
  });

  it("writes a module listed twice twice and ends completed", async () => {
    const { bus, posts } = fakeBus({});
    let last: UnitProgress[] = [];
    await expect(uploadCfgToUnits(bus, "", [m1, m1], (p) => (last = p))).resolves.toBe("completed");
    expect(posts).toEqual(["0:1", "0:1"]);
    expect(last.map((e) => e.progress)).toEqual(["completed", "completed"]);
  });
});

describe("the confirmation's time estimate and the overall progress", () => {
  it.each([
    [10_000, 1, { time: 92, unit: "seconds" }],
    [10_000, 3, { time: 5, unit: "minutes" }],
    [0, 1, { time: 0, unit: "seconds" }],
    [10, 1, { time: 1, unit: "seconds" }],
    // Just below 100 seconds the seconds are rounded up; from 100 on, the minutes.
    [10_908, 1, { time: 100, unit: "seconds" }],
    [10_910, 1, { time: 2, unit: "minutes" }],
  ])("%i characters to %i units", (chars, units, expected) => {
    expect(estimatedTime("x".repeat(chars), units)).toEqual(expected);
  });

  it("counts done and failed as 1, waiting as 0, running as its fraction; the current unit is the running one", () => {
    const list: UnitProgress[] = [
      { addr: m1, progress: "completed" },
      { addr: "central", progress: 0.5 },
      { addr: m2, progress: "waiting" },
      { addr: m2, progress: "silent" },
    ];
    expect(overallProgress(list)).toBe(2.5 / 4);
    expect(currentUnit(list)).toBe("central");
    expect(overallProgress([])).toBe(0);
    expect(currentUnit(list.slice(2))).toBeUndefined();
  });
});
