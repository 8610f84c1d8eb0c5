import type { BusErrorCode, CfgUploadResult, VaduBusConnection, VaduUnit, VaduUnitConnection } from "../client";

// Writing one cfg text to the units of a list, one after another, stopping at the first error.

export type UnitProgressValue = "waiting" | "completed" | number | BusErrorCode;

export interface UnitProgress {
  addr: VaduUnit;
  progress: UnitProgressValue;
}

export type UploadState = "confirm" | "uploading" | "completed" | BusErrorCode;

type Publish = (progress: UnitProgress[]) => void;

/** Writes to each unit in turn; the later units stay "waiting" after a failed one. */
export async function uploadCfgToUnits(
  bus: VaduBusConnection,
  cfg: string,
  units: readonly VaduUnit[],
  publish: Publish,
): Promise<CfgUploadResult> {
  const list: UnitProgress[] = units.map((addr) => ({ addr, progress: "waiting" }));
  const set = (index: number, progress: UnitProgressValue) => {
    list[index] = { ...list[index]!, progress };
    publish([...list]);
  };
  publish([...list]);
  for (const [index, unit] of units.entries()) {
    const [, done] = bus.uploadCfg(unit, cfg, (p) => set(index, p.progress));
    const result = await done;
    set(index, result);
    if (result !== "completed") return result;
  }
  return "completed";
}

/** Writes through a unit connection: one entry, 0 at the start, then each fraction. */
export async function uploadCfgToUnit(cfg: string, unit: VaduUnitConnection, publish: Publish): Promise<CfgUploadResult> {
  publish([{ addr: unit.unit, progress: 0 }]);
  const [, done] = unit.uploadCfg(cfg, (p) => publish([{ addr: unit.unit, progress: p.progress }]));
  return done;
}

/** The estimate of the confirmation card: a count of seconds (below 100) or of minutes. */
export function estimatedTime(cfg: string, units: number): { time: number; unit: "seconds" | "minutes" } {
  const seconds = (((cfg.length / 5) * 20) / (4800 / 11)) * units;
  return seconds < 100 ? { time: Math.ceil(seconds), unit: "seconds" } : { time: Math.ceil(seconds / 60), unit: "minutes" };
}

const entryProgress = (p: UnitProgressValue) => (p === "waiting" ? 0 : typeof p === "number" ? p : 1);

/** The mean over all entries: done or failed 1, waiting 0, running its fraction. */
export const overallProgress = (list: readonly UnitProgress[]) =>
  list.length === 0 ? 0 : list.reduce((sum, e) => sum + entryProgress(e.progress), 0) / list.length;

/** The unit being written: the first entry whose progress is a fraction. */
export const currentUnit = (list: readonly UnitProgress[]) => list.find((e) => typeof e.progress === "number")?.addr;
