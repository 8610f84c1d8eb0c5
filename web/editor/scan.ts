import { ensureFireCells, emptyProject, newModule, type Project } from "../project";
import { isProjectModel, type ModelKey, type Translate } from "../catalogue";
import {
  addressOrder,
  cellValue,
  errorTextKey,
  formatAddress,
  isSilentCell,
  mapProblemType,
  type AgentState,
  type BusErrorCode,
  type ModuleRecord,
  type ValueCell,
  type VaduAddress,
} from "../client";

// Turns the agent's walk of the bus into progress, a list of modules of unknown models and a new
// project holding the modules the project editor knows.

/** Addresses the agent visits: groups 0, 61, 62 and 63 with stations 1 to 63 each. */
export const scannedAddressCount = 4 * 63;

/** The model texts to try for a module's reply, most specific first. */
export function candidateModelKeys(deviceType?: string, variant?: number, option?: number): string[] {
  const out: string[] = [];
  const o = option === undefined ? undefined : String(option).padStart(3, "0");
  if (deviceType !== undefined && variant !== undefined && o !== undefined) out.push(`${deviceType}-${variant}_${o}`);
  if (deviceType === "DMA" && variant !== undefined) out.push(`${deviceType}-${variant}_004`);
  if (deviceType !== undefined && variant !== undefined) out.push(`${deviceType}-${variant}`);
  if (deviceType !== undefined) out.push(deviceType);
  return out;
}

export interface ScanResult {
  /** "incomplete": every address was visited, but some could not be scanned (see `unscanned`). */
  step: "scanning" | "success" | "incomplete" | "failure";
  progress: number;
  lastAddr?: VaduAddress;
  unknownModules: [string, number][];
  /** Project addresses whose enquiry failed with a bus error other than silence, per error, most first. */
  unscanned: [BusErrorCode, number][];
  project: Project;
}

/** The bus error of an address whose enquiry failed other than by silence. */
function enquiryError(info: ModuleRecord): BusErrorCode | undefined {
  const cell = info.deviceType;
  if (typeof cell !== "object" || !("error" in cell) || isSilentCell(cell)) return undefined;
  return mapProblemType(cell.error.type);
}

const cellText = (cell: ValueCell<unknown>): string => (typeof cell === "string" ? cell : "value" in cell ? String(cell.value) : "error");

/** Evaluates one agent state; fails on a module whose device type holds no value. */
export function evaluateScan(state: AgentState, t: Translate): ScanResult {
  let lastAddr: VaduAddress | undefined;
  const known: [VaduAddress, ModelKey][] = [];
  const unknown = new Map<string, number>();
  const unscanned = new Map<BusErrorCode, number>();
  for (const [address, info] of state.modules) {
    if (!lastAddr || addressOrder(address) > addressOrder(lastAddr)) lastAddr = address;
    if (address.station > 59) continue;
    const cell = info.deviceType;
    if (isSilentCell(cell)) continue;
    // Nothing is known of the address: no module, but it is not left out unseen either.
    const error = enquiryError(info);
    if (error) {
      unscanned.set(error, (unscanned.get(error) ?? 0) + 1);
      continue;
    }
    const candidates = candidateModelKeys(cellValue(cell), cellValue(info.variant), cellValue(info.option));
    if (candidates.length === 0) {
      throw new Error(`Module at ${formatAddress(address)} has a device type of '${cellText(cell)}'.`);
    }
    const key = candidates.find(isProjectModel);
    if (key) known.push([address, key]);
    else unknown.set(candidates[0]!, (unknown.get(candidates[0]!) ?? 0) + 1);
  }
  const progress = state.modules.length / scannedAddressCount;
  const project = emptyProject();
  project.fireCells = ensureFireCells([], 1);
  project.modules = known.map(([address, key]) => newModule(key, { ...address }, [1], t));
  return {
    step: progress < 1 ? "scanning" : unscanned.size > 0 ? "incomplete" : known.length === 0 ? "failure" : "success",
    progress,
    lastAddr,
    unknownModules: [...unknown].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)),
    unscanned: [...unscanned].sort(([a, m], [b, n]) => n - m || (a < b ? -1 : a > b ? 1 : 0)),
    project,
  };
}

/** How many addresses could not be scanned, and why: one line per error with its count. */
export function unscannedSummary(unscanned: readonly [BusErrorCode, number][], t: Translate): { addresses: number; reasons: string[] } {
  return {
    addresses: unscanned.reduce((sum, [, count]) => sum + count, 0),
    reasons: unscanned.map(([code, count]) => `${t(errorTextKey(code))}: ${count}`),
  };
}

const entryKey = (a: VaduAddress) => `${a.group}:${a.station}`;
const answerTime = (info: ModuleRecord) => (typeof info.deviceType === "object" ? info.deviceType.time.getTime() : undefined);

/**
 * The addresses that could not be scanned, with the time of their failed answer. The agent keeps
 * every address it has visited, so a scan tried again sets these aside until the agent has
 * asked them again (`withoutStale`).
 */
export function unscannedEntries(state: AgentState): Map<string, number | undefined> {
  const out = new Map<string, number | undefined>();
  for (const [address, info] of state.modules) {
    if (address.station <= 59 && enquiryError(info)) out.set(entryKey(address), answerTime(info));
  }
  return out;
}

/** The state without the entries that still hold the failed answer noted in `stale`: not visited again yet. */
export function withoutStale(state: AgentState, stale: ReadonlyMap<string, number | undefined>): AgentState {
  if (stale.size === 0) return state;
  const modules = state.modules.filter(([address, info]) => {
    const key = entryKey(address);
    return !stale.has(key) || stale.get(key) !== answerTime(info);
  });
  return modules.length === state.modules.length ? state : { ...state, modules };
}
