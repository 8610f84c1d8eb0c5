import type { VaduAddress } from "./address";
import type { ProblemDetail } from "./result";

// The state that a connection's bus agent publishes over its WebSocket (read by answerChecks.ts).

export type ValueCell<T> = "notApplicable" | "none" | { time: Date; value: T } | { time: Date; error: ProblemDetail };

export interface ModuleRecord {
  deviceType: ValueCell<string>;
  fwVer: ValueCell<string>;
  variant: ValueCell<number>;
  option: ValueCell<number>;
  serialNr: ValueCell<number>;
}

export interface AgentState {
  active: boolean;
  /** In the order the agent wrote them. */
  modules: [VaduAddress, ModuleRecord][];
}

/** The cell's value, or undefined when it holds none. */
export const cellValue = <T>(cell: ValueCell<T>): T | undefined => (typeof cell === "object" && "value" in cell ? cell.value : undefined);

export const isSilentCell = (cell: ValueCell<unknown>) =>
  typeof cell === "object" && "error" in cell && cell.error.type === "/errors/silent";
