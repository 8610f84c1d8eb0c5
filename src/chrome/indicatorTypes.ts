/** The answer of a bus operation: a value, or an error code. */
export type BusResult<T> = { type: "ok"; value: T } | { type: "error"; error: string };
