import { z } from "zod";
import type { VaduAddress } from "./address";
import { vaduAddrStr } from "./addressChecks";
import type { AgentState, ModuleRecord } from "./agent";
import {
  failed,
  mapProblemType,
  ok,
  problemTypes,
  refusedConnection,
  isBusErrorCode,
  type BusResult,
  type ProblemDetail,
  type ProblemType,
} from "./result";

// The checks of the server's answers: the shape of each answer's value, the problem detail of an
// error answer, an agent message, a cfg upload's event. Loaded with their own code when the
// window's first request goes out (answerChecksLoader.ts), not with the page's first script.

export const problemDetail: z.ZodType<ProblemDetail> = z.object({
  type: z.enum(Object.keys(problemTypes) as [ProblemType, ...ProblemType[]]),
  title: z.string(),
  detail: z.string(),
});

const word = z.number().int().min(0).max(65535);

/** The value shapes of the answers. */
export const answerShapes = {
  word: z.object({ data: word }),
  bit: z.object({ data: z.boolean() }),
  words: z.object({ data: z.array(z.number()) }),
  text: z.object({ data: z.string() }),
  serialPorts: z.array(z.string()),
};
export type AnswerShape = keyof typeof answerShapes;
export type AnswerOf<S extends AnswerShape> = z.infer<(typeof answerShapes)[S]>;

/**
 * Reads an answer's JSON: a bare code text is that error; then the value shape, then the problem
 * shape; a 404 with any other JSON text is the server's refusal of the connection handle.
 * Anything else is unusable (undefined).
 */
export function readAnswer<T>(json: unknown, value: z.ZodType<T>, status?: number): BusResult<T> | undefined {
  if (isBusErrorCode(json)) return failed(json);
  if (status === 404 && typeof json === "string") return refusedConnection(json);
  const v = value.safeParse(json);
  if (v.success) return ok(v.data);
  const p = problemDetail.safeParse(json);
  if (p.success) return failed(mapProblemType(p.data.type));
  return undefined;
}

/** `readAnswer` with one of the answer shapes, by its name. */
export function readShapedAnswer<S extends AnswerShape>(json: unknown, shape: S, status?: number): BusResult<AnswerOf<S>> | undefined {
  return readAnswer(json, answerShapes[shape] as z.ZodType<AnswerOf<S>>, status);
}

/** The problem detail that `json` is, if it is one. */
export function readProblem(json: unknown): ProblemDetail | undefined {
  const problem = problemDetail.safeParse(json);
  return problem.success ? problem.data : undefined;
}

const progressData = z.object({ progress: z.number().min(0).max(1), write_successful: z.boolean() });

/** The progress step that a cfg upload's event data is, if it is one. */
export function readCfgProgress(json: unknown): { progress: number; writeSuccessful: boolean } | undefined {
  const progress = progressData.safeParse(json);
  return progress.success ? { progress: progress.data.progress, writeSuccessful: progress.data.write_successful } : undefined;
}

// The state that a connection's bus agent publishes over its WebSocket, read strictly: a message
// that does not have this form is refused as a whole.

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
