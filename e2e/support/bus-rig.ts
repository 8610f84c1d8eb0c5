import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { createInterface, type Interface } from "node:readline";

// The real local server (vadu-api-host) and the bus simulator (tools/vadu-sim), both on loopback,
// for the browser tests that reach the bus. One rig per test file (the worker fixture "rig").

const root = process.cwd();
const hostBinary = process.env.VADU_API_HOST ?? path.join(root, "build", "bin", "vadu-api-host");
const simulator = path.join(root, "tools", "vadu-sim", "vadu-sim");

export interface WireEntry {
  t: number;
  side: "serial" | "gateway";
  dir: "in" | "out" | "event";
  cmd?: string;
  addr?: string;
  req?: string;
  mem?: string;
  param?: number;
  value?: number;
  [key: string]: unknown;
}

/** A child that prints one JSON line when it is ready; its later lines are read one by one. */
class Child {
  readonly lines: Interface;
  readonly errors: string[] = [];
  private readonly waiting: { resolve: (line: string) => void; reject: (e: Error) => void }[] = [];
  private readonly queued: string[] = [];
  private ended: string | undefined;

  constructor(
    readonly name: string,
    readonly process: ChildProcess,
  ) {
    this.lines = createInterface({ input: process.stdout! });
    this.lines.on("line", (line) => {
      const next = this.waiting.shift();
      if (next) next.resolve(line);
      else this.queued.push(line);
    });
    createInterface({ input: process.stderr! }).on("line", (line) => this.errors.push(line));
    // A child that ends fails what waits for it at once, with its own last words.
    this.lines.on("close", () => {
      this.ended = `${name} ended (${process.exitCode ?? process.signalCode ?? "output closed"})`;
      for (const w of this.waiting.splice(0)) w.reject(this.failure(this.ended));
    });
  }

  private failure(what: string) {
    return new Error(`${what}\n${this.errors.slice(-40).join("\n")}`);
  }

  /** The next line of the output; the time limit only catches a hang. */
  nextLine(what: string, timeoutMs = 60_000): Promise<string> {
    const queued = this.queued.shift();
    if (queued !== undefined) return Promise.resolve(queued);
    if (this.ended) return Promise.reject(this.failure(`${what}: ${this.ended}`));
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(this.failure(`${what}: no answer`)), timeoutMs);
      this.waiting.push({
        resolve: (line) => {
          clearTimeout(timer);
          resolve(line);
        },
        reject: (e) => {
          clearTimeout(timer);
          reject(e);
        },
      });
    });
  }

  stop(): Promise<void> {
    if (this.process.exitCode !== null || this.process.signalCode !== null) return Promise.resolve();
    return new Promise((resolve) => {
      const kill = setTimeout(() => this.process.kill("SIGKILL"), 3000);
      this.process.once("exit", () => {
        clearTimeout(kill);
        resolve();
      });
      this.process.kill("SIGTERM");
    });
  }
}

export interface BusRig {
  /** What the shell puts into a WindowConfig. */
  serverAddress: string;
  authToken: string;
  /** The simulated gateway, "127.0.0.1:<port>". */
  gateway: string;
  /** The simulator's pty. */
  pty: string;
  /** One control-channel command of the simulator; fails on an "ok": false answer. */
  sim(command: Record<string, unknown>): Promise<Record<string, unknown>>;
  wireLog(): Promise<WireEntry[]>;
  /** The server's access-log lines so far. */
  accessLog(): string[];
  /** Every line the server has logged so far. */
  serverLog(): string[];
  /** Everything the server and the simulator wrote to their error output so far. */
  logs(): { host: readonly string[]; sim: readonly string[] };
  close(): Promise<void>;
}

/** The rigs running in this worker, for the report of a failed test. */
const running = new Set<BusRig>();
export const rigsRunning = (): readonly BusRig[] => [...running];

export async function startBusRig(config: Record<string, unknown>): Promise<BusRig> {
  if (!existsSync(hostBinary)) throw new Error(`no ${hostBinary}: build the vadu-api-host target first`);
  const sim = new Child(
    "vadu-sim",
    spawn("python3", ["-B", simulator, "--gateway", "--serial", "--config-json", JSON.stringify(config)], {
      stdio: ["pipe", "pipe", "pipe"],
    }),
  );
  const host = new Child("vadu-api-host", spawn(hostBinary, ["--log-level", "info"], { stdio: ["ignore", "pipe", "pipe"] }));
  try {
    const simReady = JSON.parse(await sim.nextLine("vadu-sim start")) as { gateway: string; serial: string };
    const hostReady = JSON.parse(await host.nextLine("vadu-api-host start")) as { auth_token: string; vadu_server: string };
    let commands = Promise.resolve();
    const command = (cmd: Record<string, unknown>) => {
      const answer = commands.then(async () => {
        sim.process.stdin!.write(JSON.stringify(cmd) + "\n");
        const reply = JSON.parse(await sim.nextLine(`vadu-sim ${String(cmd.cmd)}`)) as Record<string, unknown>;
        if (reply.ok !== true) throw new Error(`vadu-sim ${JSON.stringify(cmd)}: ${JSON.stringify(reply)}`);
        return reply;
      });
      commands = answer.then(
        () => undefined,
        () => undefined,
      );
      return answer;
    };
    const rig: BusRig = {
      serverAddress: hostReady.vadu_server,
      authToken: hostReady.auth_token,
      gateway: simReady.gateway,
      pty: simReady.serial,
      sim: command,
      wireLog: async () => (await command({ cmd: "log" })).entries as WireEntry[],
      accessLog: () => host.errors.filter((line) => line.includes("http_access")),
      serverLog: () => [...host.errors],
      logs: () => ({ host: host.errors, sim: sim.errors }),
      close: async () => {
        running.delete(rig);
        sim.process.stdin!.end();
        await Promise.all([host.stop(), sim.stop()]);
      },
    };
    running.add(rig);
    return rig;
  } catch (e) {
    sim.process.stdin!.end();
    await Promise.all([host.stop(), sim.stop()]);
    throw e;
  }
}

/** The gateway's bus frames to a module, as the simulator saw them ("27" envelopes in). */
export const busRequests = (log: WireEntry[], addr: string) =>
  log.filter((e) => e.side === "gateway" && e.dir === "in" && e.cmd === "27" && e.addr === addr);

/** A window configuration for the rig's server. */
export const rigConfig = (rig: BusRig, mode: Record<string, unknown>) => ({
  ...mode,
  serverAddress: rig.serverAddress,
  authToken: rig.authToken,
  allowUnreleased: false,
});
