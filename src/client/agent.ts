import { z } from "zod";
import { vaduAddrStr, type VaduAddress } from "./address";
import { problemDetail, type ProblemDetail } from "./result";

// The state that a connection's bus agent publishes over its WebSocket, read strictly: a message
// that does not have this form is refused as a whole.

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

const time = z.string().transform((text, ctx) => {
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) {
    ctx.addIssue({ code: z.ZodIssueCode.custom, message: "Invalid time" });
    return z.NEVER;
  }
  return date;
});

const cell = <T extends z.ZodTypeAny>(value: T) =>
  z.union([z.literal("notApplicable"), z.literal("none"), z.object({ time, value }), z.object({ time, error: problemDetail })]);

const moduleRecord = z.object({
  deviceType: cell(z.string()),
  fwVer: cell(z.string()),
  variant: cell(z.number()),
  option: cell(z.number()),
  serialNr: cell(z.number()),
});

const agentStateSchema = z
  .object({ active: z.boolean(), modules: z.record(z.string(), moduleRecord) })
  .strict()
  .transform((state, ctx): AgentState => {
    const modules: [VaduAddress, ModuleRecord][] = [];
    for (const [key, record] of Object.entries(state.modules)) {
      const address = vaduAddrStr.safeParse(key);
      if (!address.success) {
        ctx.addIssue({ code: z.ZodIssueCode.custom, path: ["modules", key], message: "Invalid VADU address" });
        return z.NEVER;
      }
      modules.push([address.data, record as ModuleRecord]);
    }
    return { active: state.active, modules };
  });

/** One agent message (its JSON value) as a state, or the reason it was refused. */
export function parseAgentState(json: unknown): { success: true; state: AgentState } | { success: false; error: string } {
  const parsed = agentStateSchema.safeParse(json);
  if (parsed.success) return { success: true, state: parsed.data };
  return { success: false, error: parsed.error.issues.map((i) => `${i.path.join(".")}: ${i.message}`).join("; ") };
}

/** The cell's value, or undefined when it holds none. */
export const cellValue = <T>(cell: ValueCell<T>): T | undefined => (typeof cell === "object" && "value" in cell ? cell.value : undefined);

export const isSilentCell = (cell: ValueCell<unknown>) =>
  typeof cell === "object" && "error" in cell && cell.error.type === "/errors/silent";
