import type { z } from "zod";
import { lazyModule } from "../util/lazyModule";
import { errorText, plugin, shellBridge } from "./bridge";
import { fromBase64 } from "./fs";

// HTTP through the shell (plugin "http"), shaped like the engine's fetch:
//   fetch {rid, method, url, headers: [name, value][], body: string | null} -> HttpHead
//     The page picks the request id (rid). The answer arrives once the response head is in; the
//     body follows as "http:body" events of that rid: chunks, then done, or one error.
//   fetch_cancel {rid} -> null: aborts the request or its body; no further events for rid.
// Without a shell (plain browser, unit tests) the browser's own fetch is used.

/** The checks of the plugin's answers (httpChecks.ts), loaded before the first request goes out. */
const httpChecks = lazyModule(() => import("./httpChecks"));

let nextRid = 1;

const nullBodyStatus = new Set([101, 204, 205, 304]);

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("The operation was aborted.", "AbortError");
}

export async function fetch(url: string, init: RequestInit = {}): Promise<Response> {
  const bridge = shellBridge();
  if (!bridge) return globalThis.fetch(url, init);
  const { HttpHead, BodyEvent } = await httpChecks();

  const { signal } = init;
  if (signal?.aborted) throw abortReason(signal);
  if (init.body != null && typeof init.body !== "string") {
    throw new TypeError("only text bodies can be sent through the shell");
  }
  const rid = nextRid++;
  const method = (init.method ?? "GET").toUpperCase();
  const headers = [...new Headers(init.headers).entries()];

  let finished = false;
  let body!: ReadableStreamDefaultController<Uint8Array>;
  const stream = new ReadableStream<Uint8Array>({
    start: (controller) => {
      body = controller;
    },
    cancel: () => finish(true),
  });

  let rejectHead: (reason: unknown) => void = () => {};
  const aborted = new Promise<never>((_, reject) => {
    rejectHead = reject;
  });
  const onAbort = () => {
    const reason = abortReason(signal!);
    if (!finished) body.error(reason);
    finish(true);
    rejectHead(reason);
  };

  // Body events may come before the head's answer: they wait in the stream.
  const unlisten = bridge.listen("http:body", (raw) => {
    const event = BodyEvent.safeParse(raw);
    if (!event.success || event.data.rid !== rid || finished) return;
    const e = event.data;
    if ("chunk" in e) {
      body.enqueue(fromBase64(e.chunk));
    } else if ("done" in e) {
      body.close();
      finish(false);
    } else {
      body.error(new TypeError(e.error));
      finish(false);
    }
  });

  function finish(cancel: boolean) {
    if (finished) return;
    finished = true;
    unlisten();
    signal?.removeEventListener("abort", onAbort);
    if (cancel) plugin("http", "fetch_cancel", { rid }).catch(() => {});
  }

  signal?.addEventListener("abort", onAbort, { once: true });
  let head: z.infer<typeof HttpHead>;
  try {
    const answer = await Promise.race([plugin("http", "fetch", { rid, method, url, headers, body: init.body ?? null }), aborted]);
    head = HttpHead.parse(answer);
  } catch (e) {
    if (signal?.aborted) throw abortReason(signal);
    if (!finished) body.error(e);
    finish(false);
    throw new TypeError(`Failed to fetch ${url}: ${errorText(e)}`, { cause: e });
  }

  const noBody = nullBodyStatus.has(head.status) || method === "HEAD";
  if (noBody) finish(true);
  const response = new Response(noBody ? null : stream, {
    status: head.status,
    statusText: head.statusText,
    headers: head.headers,
  });
  Object.defineProperty(response, "url", { value: head.url || url });
  return response;
}
