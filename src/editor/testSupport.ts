import type { AgentState, ModuleRecord } from "../client";

// Agent states for the tests of the bus scan.

const time = new Date(0);
const v = <T>(value: T) => ({ value, time });

/** A module's record as the agent has it after reading its name. */
export const info = (deviceType: string, variant?: number, option?: number): ModuleRecord => ({
  deviceType: v(deviceType),
  fwVer: "none",
  variant: variant === undefined ? "none" : v(variant),
  option: option === undefined ? "none" : v(option),
  serialNr: "none",
});
const silent: ModuleRecord = { ...info("x"), deviceType: { error: { type: "/errors/silent", title: "Silent" } as never, time } };

/** An agent state of n entries: the given modules ("group:station" keys), silent addresses for the rest, in walk order. */
export function walk(n: number, modules: Record<string, ModuleRecord>): AgentState {
  const entries: AgentState["modules"] = [];
  for (const group of [0, 61, 62, 63])
    for (let station = 1; station <= 63; station++) {
      if (entries.length === n) break;
      entries.push([{ group, station }, modules[`${group}:${station}`] ?? silent]);
    }
  return { active: true, modules: entries } as AgentState;
}
