import { errorText } from "../shell/bridge";
import type { VaduUnit } from "./address";
import type { AgentState } from "./agent";
import type { AnswerOf } from "./answerChecks";
import { answerChecks } from "./answerChecksLoader";
import { readCfgEvents, type CfgProgress, type CfgUploadResult } from "./cfgStream";
import { buildPath, unitSegments, type PathSegment, type VaduConnectionProps } from "./path";
import { PollLoop } from "./pollLoop";
import { failed, type BusResult } from "./result";
import type { VaduServerConnection } from "./server";

// The client of one bus connection: every bus operation answers a BusResult, nothing met on the
// bus (or in an unusable answer) throws. Once disconnected it answers "disconnected" for good.

export type MemType = "ram" | "eeprom";
export type AgentListener = (state: AgentState) => void;
/**
 * Why a subscription to the agent ended without its subscriber asking: the server closed the
 * agent's socket (or it never opened; "code" is the socket's close code), or the connection
 * had been disconnected. No state follows; subscribing again opens a new socket.
 */
export type AgentEnd = { reason: "closed"; code: number } | { reason: "disconnected" };
export type AgentEndListener = (end: AgentEnd) => void;

/** The value shapes of the answers, by the answer checks' names. */
const shapes = { word: "word", bit: "bit", words: "words", text: "text" } as const;

const requestTimeout = 5000;
const disconnectTimeout = 200;
/** Parameters and bits are polled every 251 ms, type enquiries and texts every 10 s. */
export const pollIntervals = { fast: 251, slow: 10_000 };

const jsonBody = (data: unknown): RequestInit => ({
  body: JSON.stringify({ data }),
  headers: { "Content-Type": "application/json" },
});

export class VaduBusConnection {
  private readonly polls = new PollLoop();
  private agentSocket: WebSocket | undefined;
  private agentListeners: { state: AgentListener; end?: AgentEndListener }[] = [];
  private inFlight = 0;
  private disconnected = false;
  private disconnecting: Promise<void> | undefined;
  private releaseDisconnect: (() => void) | undefined;

  constructor(
    readonly server: VaduServerConnection,
    readonly props: VaduConnectionProps,
  ) {}

  /** The connection's own path (its prefix). */
  get path(): string {
    return buildPath(this.props);
  }

  /** Requests whose response head has not arrived yet. */
  get requestsInFlight(): number {
    return this.inFlight;
  }

  private unitPath(unit: VaduUnit, ...segments: PathSegment[]) {
    return buildPath(this.props, [...unitSegments(unit), ...segments]);
  }

  /** One request and its answer read as the value shape, then as a problem detail. */
  private async fetchAndParse<S extends "word" | "bit" | "words" | "text">(
    path: string,
    init: RequestInit,
    shape: S,
  ): Promise<BusResult<AnswerOf<S>["data"]>> {
    if (this.disconnected) return failed("disconnected");
    // The answer's checks load (the first time) while the request is on its way.
    const checks = answerChecks();
    checks.catch(() => undefined);
    this.inFlight += 1;
    const abort = new AbortController();
    // The time-out bounds the whole answer, its body included.
    const timer = setTimeout(() => abort.abort(new DOMException("Timed out", "TimeoutError")), requestTimeout);
    let response: Response;
    try {
      response = await this.server.fetch(path, { ...init, signal: abort.signal });
    } catch (e) {
      clearTimeout(timer);
      console.error(`Failed to fetch ${path} Error:`, errorText(e));
      return failed("vaduServerError");
    } finally {
      this.requestEnded();
    }
    let text: string;
    try {
      text = await response.text();
    } catch (e) {
      console.error(`Failed to fetch ${path} Error:`, errorText(e));
      return failed("vaduServerError");
    } finally {
      clearTimeout(timer);
    }
    let json: unknown;
    try {
      json = JSON.parse(text);
    } catch {
      json = undefined;
    }
    let result;
    try {
      result = (await checks).readShapedAnswer(json, shape, response.status);
    } catch (e) {
      console.error(`Failed to check the answer to ${path} Error:`, errorText(e));
      return failed("vaduServerError");
    }
    if (result?.type === "error" && result.error === "invalidConnection") {
      console.error(`The server refused the connection of ${path}:`, result.detail);
      return result;
    }
    if (!result) {
      console.error(`Unusable answer to ${path}:`, response.status, text.slice(0, 200));
      return failed("vaduServerError");
    }
    return result.type === "ok" ? { type: "ok", value: result.value.data } : result;
  }

  private requestEnded() {
    this.inFlight -= 1;
    if (this.disconnected && this.inFlight === 0) this.releaseDisconnect?.();
  }

  getTypeEnquiry(unit: VaduUnit) {
    return this.fetchAndParse(this.unitPath(unit, "type-enquiry"), {}, shapes.text);
  }

  getParameter(unit: VaduUnit, mem: MemType, parameter: number) {
    return this.fetchAndParse(this.unitPath(unit, mem, "param", parameter), {}, shapes.word);
  }

  setParameter(unit: VaduUnit, mem: MemType, parameter: number, value: number) {
    return this.fetchAndParse(this.unitPath(unit, mem, "param", parameter), { method: "PUT", ...jsonBody(value) }, shapes.word);
  }

  getParameterBit(unit: VaduUnit, mem: MemType, parameter: number, bit: number) {
    return this.fetchAndParse(this.unitPath(unit, mem, "param", parameter, "bit", bit), {}, shapes.bit);
  }

  setParameterBit(unit: VaduUnit, mem: MemType, parameter: number, bit: number, value: boolean) {
    const path = this.unitPath(unit, mem, "param", parameter, "bit", bit);
    return this.fetchAndParse(path, { method: "PUT", ...jsonBody(value) }, shapes.bit);
  }

  getParameterRange(unit: VaduUnit, mem: MemType, start: number, length: number) {
    return this.fetchAndParse(this.unitPath(unit, mem, "param", `${start}-${start + length}`), {}, shapes.words);
  }

  setParameterRange(unit: VaduUnit, mem: MemType, start: number, values: number[]) {
    const path = this.unitPath(unit, mem, "param", `${start}-${start + values.length}`);
    return this.fetchAndParse(path, { method: "PUT", ...jsonBody(values) }, shapes.words);
  }

  /** The text of the 16 EEPROM parameters from the given one on. */
  getParameterString(unit: VaduUnit, parameter: number) {
    return this.fetchAndParse(this.unitPath(unit, "eeprom", "string", `${parameter}-${parameter + 16}`), {}, shapes.text);
  }

  setParameterString(unit: VaduUnit, parameter: number, text: string) {
    const path = this.unitPath(unit, "eeprom", "string", `${parameter}-${parameter + 16}`);
    return this.fetchAndParse(path, { method: "PUT", ...jsonBody(text) }, shapes.text);
  }

  /**
   * Writes a cfg text to a unit. Returns at once a cancel function, which only stops further
   * progress calls (the upload goes on), and the result: "completed" only after the server's
   * completed event; a refusal, a failed event or a stream that ends early is an error.
   */
  uploadCfg(unit: VaduUnit, cfgText: string, onProgress: (progress: CfgProgress) => void): [() => void, Promise<CfgUploadResult>] {
    let cancelled = false;
    const cancel = () => {
      cancelled = true;
    };
    const result = (async (): Promise<CfgUploadResult> => {
      if (this.disconnected) return "disconnected";
      const path = this.unitPath(unit, "cfg");
      let response: Response;
      this.inFlight += 1;
      try {
        response = await this.server.fetch(path, {
          method: "POST",
          body: JSON.stringify({ data: cfgText }),
          headers: { "Content-Type": "application/json", Accept: "text/event-stream" },
        });
      } catch (e) {
        console.error(`Failed to fetch ${path} Error:`, errorText(e));
        return "vaduServerError";
      } finally {
        this.requestEnded();
      }
      try {
        if (!response.ok) {
          console.error("CFG upload refused:", response.status, (await response.text()).slice(0, 500));
          return "vaduServerError";
        }
        if (!response.body) {
          console.error("Empty body received when uploading CFG");
          return "vaduServerError";
        }
        return await readCfgEvents(response.body, (progress) => {
          if (!cancelled) onProgress(progress);
        });
      } catch (e) {
        console.error("Got exception while uploading cfg:", errorText(e));
        return "vaduServerError";
      }
    })();
    return [cancel, result];
  }

  /**
   * Ends the connection: drops the poll and agent listeners, closes the agent socket, and once
   * no request is in flight any more sends one DELETE of the connection. From then on every
   * operation answers "disconnected" without a request.
   */
  disconnect(): Promise<void> {
    this.polls.drop();
    this.agentListeners = [];
    this.closeAgentSocket();
    if (this.disconnecting) return this.disconnecting;
    this.disconnected = true;
    const idle = this.inFlight === 0 ? Promise.resolve() : new Promise<void>((resolve) => (this.releaseDisconnect = resolve));
    this.disconnecting = idle.then(() => this.sendDelete());
    return this.disconnecting;
  }

  private async sendDelete() {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(new DOMException("Timed out", "TimeoutError")), disconnectTimeout);
    try {
      const response = await this.server.fetch(this.path, { method: "DELETE", signal: abort.signal });
      if (!response.ok) console.error("Failed to disconnect. Error:", `status ${response.status}`);
    } catch (e) {
      console.error("Failed to disconnect. Error:", errorText(e));
    } finally {
      clearTimeout(timer);
    }
  }

  // --- Polled reads ------------------------------------------------------------------------------

  subscribeTypeEnquiry(unit: VaduUnit, callback: (result: BusResult<string>) => void) {
    return this.polls.subscribe(() => this.getTypeEnquiry(unit), pollIntervals.slow, callback);
  }

  subscribeParameter(unit: VaduUnit, mem: MemType, parameter: number, callback: (result: BusResult<number>) => void) {
    return this.polls.subscribe(() => this.getParameter(unit, mem, parameter), pollIntervals.fast, callback);
  }

  subscribeBit(unit: VaduUnit, mem: MemType, parameter: number, bit: number, callback: (result: BusResult<boolean>) => void) {
    return this.polls.subscribe(() => this.getParameterBit(unit, mem, parameter, bit), pollIntervals.fast, callback);
  }

  subscribeString(unit: VaduUnit, parameter: number, callback: (result: BusResult<string>) => void) {
    return this.polls.subscribe(() => this.getParameterString(unit, parameter), pollIntervals.slow, callback);
  }

  // --- The agent ---------------------------------------------------------------------------------

  /**
   * Follows the agent's state. The first listener opens the WebSocket (authenticating with the
   * token and switching the agent on); the last one to go closes it. A message that is not a
   * state is reported and skipped. When the socket closes without the client asking, every
   * listener is told through `onEnd` and dropped, and the socket is forgotten: the next
   * subscription opens a new one. On a disconnected connection `onEnd` is told at once.
   */
  subscribeAgent(listener: AgentListener, onEnd?: AgentEndListener): () => void {
    if (this.disconnected) {
      if (onEnd) queueMicrotask(() => onEnd({ reason: "disconnected" }));
      return () => {};
    }
    const entry = { state: listener, end: onEnd };
    this.agentListeners.push(entry);
    if (!this.agentSocket) this.openAgentSocket();
    return () => {
      const index = this.agentListeners.indexOf(entry);
      if (index < 0) return;
      this.agentListeners.splice(index, 1);
      if (this.agentListeners.length === 0) this.closeAgentSocket();
    };
  }

  private openAgentSocket() {
    const socket = new WebSocket(`ws://${this.server.host}/${this.path}/agent`);
    this.agentSocket = socket;
    socket.onopen = () => {
      socket.send(JSON.stringify({ type: "authenticate", token: this.server.token }));
      socket.send(JSON.stringify({ type: "setActive", active: true }));
    };
    // The messages are read in the order they came, once the answer checks are there (loaded
    // while the socket opens).
    let read = answerChecks().then(
      () => undefined,
      (e: unknown) => console.error("Failed to load the agent message checks:", errorText(e)),
    );
    socket.onmessage = (event: MessageEvent) => {
      read = read.then(() => {
        if (this.agentSocket !== socket) return;
        try {
          this.handleAgentMessage(event.data);
        } catch (e) {
          console.error(errorText(e));
        }
      });
    };
    socket.onerror = () => console.error("Agent WS error");
    socket.onclose = (event: CloseEvent) => {
      if (this.agentSocket !== socket) return; // closed by this client
      this.agentSocket = undefined;
      const ended = this.agentListeners;
      this.agentListeners = [];
      console.error(`Agent WS closed by the server (code ${event.code})`);
      for (const { end } of ended) end?.({ reason: "closed", code: event.code });
    };
  }

  private handleAgentMessage(data: unknown) {
    if (typeof data !== "string") throw new Error("Got unexpected message from agent WS");
    let json: unknown;
    try {
      json = JSON.parse(data);
    } catch (e) {
      throw new Error(`Failed to parse message from agent WS: ${errorText(e)}`, { cause: e });
    }
    const checks = answerChecks.loaded();
    if (!checks) throw new Error("Got a message from agent WS before its checks were loaded");
    const parsed = checks.parseAgentState(json);
    if (!parsed.success) throw new Error(`Failed to parse message from agent WS: ${parsed.error}`);
    for (const { state } of [...this.agentListeners]) state(parsed.state);
  }

  private closeAgentSocket() {
    const socket = this.agentSocket;
    this.agentSocket = undefined;
    socket?.close();
  }
}
