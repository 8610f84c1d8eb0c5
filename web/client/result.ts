// The answer of every bus operation: a value or an error code. Nine codes come from the problem
// types of the server's error answers, three are the client's own.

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
/**
 * The client's own codes: "disconnected" (work on a disconnected connection), "vaduServerError"
 * (the request failed or its answer was unusable) and "invalidConnection" (the server refused the
 * connection itself: a handle it cannot read, such as a baud rate the bus does not use or a port
 * out of range; the error's detail holds the server's text).
 */
export type BusErrorCode = (typeof problemTypes)[ProblemType] | "disconnected" | "vaduServerError" | "invalidConnection";

export const busErrorCodes: readonly BusErrorCode[] = [
  ...Object.values(problemTypes),
  "disconnected",
  "vaduServerError",
  "invalidConnection",
];

export const isBusErrorCode = (value: unknown): value is BusErrorCode => busErrorCodes.includes(value as BusErrorCode);

export type BusResult<T> = { type: "ok"; value: T } | { type: "error"; error: BusErrorCode; detail?: string };

export const ok = <T>(value: T): BusResult<T> => ({ type: "ok", value });
export const failed = <T = never>(error: BusErrorCode): BusResult<T> => ({ type: "error", error });
/** The server's refusal of a connection handle, with its text. */
export const refusedConnection = <T = never>(detail: string): BusResult<T> => ({ type: "error", error: "invalidConnection", detail });

/** The codes that tell of the connection to the bus rather than of the unit that was asked. */
const connectionCodes: readonly BusErrorCode[] = [
  "invalidConnection",
  "centralUnreachable",
  "networkError",
  "vaduNetError",
  "unknownCentralVaduAddr",
  "disconnected",
  "vaduServerError",
];
export const isConnectionError = (code: BusErrorCode): boolean => connectionCodes.includes(code);

/** The server's error answer (its checks are in answerChecks.ts). */
export interface ProblemDetail {
  type: ProblemType;
  title: string;
  detail: string;
}

export const mapProblemType = (type: ProblemType): BusErrorCode => problemTypes[type];

/** The translation key of an error code's display text. */
export const errorTextKey = (code: BusErrorCode) => `common.vadu.error.${code}`;
