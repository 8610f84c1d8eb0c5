import { z } from "zod";

// The answer of every bus operation: a value or an error code. Nine codes come from the problem
// types of the server's error answers, two are the client's own.

export const problemTypes = {
  "/errors/silent": "silent",
  "/errors/double-addressing": "doubleAddressing",
  "/errors/bus-shorted": "busShorted",
  "/errors/vadu-net-error": "vaduNetError",
  "/errors/invalid-reply": "invalidReply",
  "/errors/failed-sending": "failedSending",
  "/errors/network-error": "networkError",
  "/errors/central-unreachable": "centralUnreachable",
  "/errors/unknown-central-vadu-addr": "unknownCentralVaduAddr",
} as const;

export type ProblemType = keyof typeof problemTypes;
export type BusErrorCode = (typeof problemTypes)[ProblemType] | "disconnected" | "vaduServerError";

export const busErrorCodes: readonly BusErrorCode[] = [...Object.values(problemTypes), "disconnected", "vaduServerError"];

export const isBusErrorCode = (value: unknown): value is BusErrorCode => busErrorCodes.includes(value as BusErrorCode);

export type BusResult<T> = { type: "ok"; value: T } | { type: "error"; error: BusErrorCode };

export const ok = <T>(value: T): BusResult<T> => ({ type: "ok", value });
export const failed = <T = never>(error: BusErrorCode): BusResult<T> => ({ type: "error", error });

export const problemDetail = z.object({
  type: z.enum(Object.keys(problemTypes) as [ProblemType, ...ProblemType[]]),
  title: z.string(),
  detail: z.string(),
});
export type ProblemDetail = z.infer<typeof problemDetail>;

export const mapProblemType = (type: ProblemType): BusErrorCode => problemTypes[type];

/** The translation key of an error code's display text. */
export const errorTextKey = (code: BusErrorCode) => `common.vadu.error.${code}`;

/**
 * Reads an answer's JSON: a bare code text is that error; then the value shape, then the problem
 * shape. Anything else is unusable (undefined).
 */
export function readAnswer<T>(json: unknown, value: z.ZodType<T>): BusResult<T> | undefined {
  if (isBusErrorCode(json)) return failed(json);
  const v = value.safeParse(json);
  if (v.success) return ok(v.data);
  const p = problemDetail.safeParse(json);
  if (p.success) return failed(mapProblemType(p.data.type));
  return undefined;
}
