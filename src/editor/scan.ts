import { ensureFireCells, emptyProject, newModule, type Project } from "../project";
import { isProjectModel, type ModelKey, type Translate } from "../catalogue";
import { addressOrder, cellValue, formatAddress, isSilentCell, type AgentState, type ValueCell, type VaduAddress } from "../client";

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
  step: "scanning" | "success" | "failure";
  progress: number;
  lastAddr?: VaduAddress;
  unknownModules: [string, number][];
  project: Project;
}

const cellText = (cell: ValueCell<unknown>): string => (typeof cell === "string" ? cell : "value" in cell ? String(cell.value) : "error");

/** Evaluates one agent state; fails on a module whose device type holds no value. */
export function evaluateScan(state: AgentState, t: Translate): ScanResult {
  let lastAddr: VaduAddress | undefined;
  const known: [VaduAddress, ModelKey][] = [];
  const unknown = new Map<string, number>();
  for (const [address, info] of state.modules) {
    if (!lastAddr || addressOrder(address) > addressOrder(lastAddr)) lastAddr = address;
    if (address.station > 59) continue;
    const cell = info.deviceType;
    if (isSilentCell(cell)) continue;
    if (typeof cell === "object" && "error" in cell) continue;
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
    step: progress < 1 ? "scanning" : known.length === 0 ? "failure" : "success",
    progress,
    lastAddr,
    unknownModules: [...unknown].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)),
    project,
  };
}
