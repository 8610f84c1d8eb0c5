import { answerChecks, type AnswerChecks } from "./answerChecksLoader";
import { mapProblemType, type BusErrorCode } from "./result";

// The server-sent events of a cfg upload: blocks split on a blank line; a completed event ends
// the upload, a failed one ends it with the bus error's code, progress goes to the listener.

export interface CfgProgress {
  progress: number;
  writeSuccessful: boolean;
}

export type CfgUploadResult = "completed" | BusErrorCode;

/** What one event block means: the end of the upload, a progress step, or nothing. */
export function readEventBlock(block: string, checks: AnswerChecks): { end: CfgUploadResult } | { progress: CfgProgress } | undefined {
  const lines = block.split("\n");
  if (lines.some((line) => /^event:\s*completed\s*$/.test(line))) return { end: "completed" };
  const failedEvent = lines.some((line) => /^event:\s*failed\s*$/.test(line));
  const data = lines
    .map((line) => /^data\s*:\s?(.*)$/.exec(line))
    .filter((m): m is RegExpExecArray => m !== null)
    .map((m) => m[1])
    .join("");
  // A block without data (a comment, a bare event line) says nothing.
  if (data === "" && !failedEvent) return undefined;
  const json: unknown = data === "" ? undefined : JSON.parse(data);
  const problem = checks.readProblem(json);
  if (problem) return { end: mapProblemType(problem.type) };
  // The server's own failures (a full queue, a handler that went away) carry a text.
  if (failedEvent) {
    console.error("CFG upload failed:", data);
    return { end: "vaduServerError" };
  }
  const progress = checks.readCfgProgress(json);
  return progress ? { progress } : undefined;
}

/** Reads an event stream to its end; the result is "vaduServerError" when no completed event came. */
export async function readCfgEvents(body: ReadableStream<Uint8Array>, onProgress: (p: CfgProgress) => void): Promise<CfgUploadResult> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  let buffer = "";
  try {
    const checks = await answerChecks();
    for (;;) {
      const { done, value } = await reader.read();
      buffer += done ? decoder.decode() : decoder.decode(value, { stream: true });
      let cut: number;
      while ((cut = buffer.indexOf("\n\n")) >= 0) {
        const block = buffer.slice(0, cut);
        buffer = buffer.slice(cut + 2);
        const meaning = readEventBlock(block, checks);
        if (meaning && "end" in meaning) return meaning.end;
        if (meaning) onProgress(meaning.progress);
      }
      if (done) break;
    }
  } finally {
    reader.cancel().catch(() => {});
  }
  console.error("CFG upload ended without a completed event", buffer.slice(0, 200));
  return "vaduServerError";
}
