import { fetch as shellFetch } from "../shell/http";
import { answerChecks } from "./answerChecksLoader";
import { failed, type BusResult } from "./result";

// The window's client of the local server for what is bound to no bus: the request routine with
// the bearer token, the API document and the list of serial ports with its poll.

export type SerialPortsListener = (ports: BusResult<string[]>) => void;

const serialPollInterval = 500;

/** "http://" + address + "/", without doubling either end. */
export function baseAddress(serverAddress: string): string {
  let base = serverAddress.startsWith("http://") ? serverAddress : `http://${serverAddress}`;
  if (!base.endsWith("/")) base += "/";
  return base;
}

export class VaduServerConnection {
  readonly baseUrl: string;
  private readonly serialListeners: SerialPortsListener[] = [];
  private serialTimer: ReturnType<typeof setTimeout> | undefined;
  private serialPolling = false;
  private serialWokenAgain = false;

  constructor(
    serverAddress: string,
    readonly token: string,
  ) {
    this.baseUrl = baseAddress(serverAddress);
  }

  /** The host and port of the server ("127.0.0.1:4545"). */
  get host(): string {
    return this.baseUrl.slice("http://".length, -1);
  }

  /** Any request to the base address + path, with this window's bearer token. */
  fetch(path: string, init: RequestInit = {}): Promise<Response> {
    const headers = new Headers(init.headers);
    headers.set("Authorization", `Bearer ${this.token}`);
    return shellFetch(this.baseUrl + path, { ...init, headers });
  }

  /** The OpenAPI document; a failed request fails the call. */
  async getApiSpec(): Promise<string> {
    const response = await this.fetch("api");
    if (!response.ok) throw new Error(`The API document was answered with ${response.status}`);
    return response.text();
  }

  /** The serial ports of the machine; a failed request fails the call. */
  async getSerialPorts(): Promise<BusResult<string[]>> {
    // The answer's checks load (the first time) while the request is on its way.
    const checks = answerChecks();
    checks.catch(() => undefined);
    const response = await this.fetch("serial/");
    const text = await response.text();
    let json: unknown;
    try {
      json = JSON.parse(text);
    } catch {
      json = undefined;
    }
    const result = (await checks).readShapedAnswer(json, "serialPorts");
    if (result) return result;
    console.error("Unusable answer to the serial-port list:", response.status, text.slice(0, 200));
    return failed("vaduServerError");
  }

  /**
   * Keeps the serial-port list coming while anyone listens: at once, then 500 ms after each
   * answer. A failed listing reaches the listeners as an error and the poll goes on.
   */
  subscribeSerialPorts(listener: SerialPortsListener): () => void {
    this.serialListeners.push(listener);
    this.wakeSerialPoll();
    return () => {
      const index = this.serialListeners.indexOf(listener);
      if (index >= 0) this.serialListeners.splice(index, 1);
    };
  }

  private wakeSerialPoll() {
    clearTimeout(this.serialTimer);
    this.serialTimer = undefined;
    if (this.serialPolling) {
      this.serialWokenAgain = true;
      return;
    }
    // Nobody left to tell: the loop sleeps.
    if (this.serialListeners.length > 0) void this.pollSerialPorts();
  }

  private async pollSerialPorts() {
    this.serialPolling = true;
    do {
      this.serialWokenAgain = false;
      let result: BusResult<string[]>;
      try {
        result = await this.getSerialPorts();
      } catch (e) {
        console.error("Failed to list the serial ports:", e);
        result = failed("vaduServerError");
      }
      for (const listener of [...this.serialListeners]) {
        try {
          listener(result);
        } catch (e) {
          console.error("Serial-port listener failed:", e);
        }
      }
    } while (this.serialWokenAgain && this.serialListeners.length > 0);
    this.serialPolling = false;
    if (this.serialListeners.length > 0) {
      this.serialTimer = setTimeout(() => this.wakeSerialPoll(), serialPollInterval);
    }
  }
}
