import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { createInterface, type Interface } from "node:readline";

// The real local server (vadu-api-host) and the bus simulator (tools/vadu-sim), both on loopback,
// for the browser tests that reach the bus. One rig per test file.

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
  private readonly waiting: ((line: string) => void)[] = [];
  private readonly queued: string[] = [];

  constructor(readonly process: ChildProcess) {
    this.lines = createInterface({ input: process.stdout! });
    this.lines.on("line", (line) => {
      const next = this.waiting.shift();
      if (next) next(line);
      else this.queued.push(line);
    });
    createInterface({ input: process.stderr! }).on("line", (line) => this.errors.push(line));
  }

  nextLine(what: string, timeoutMs = 10_000): Promise<string> {
    const queued = this.queued.shift();
    if (queued !== undefined) return Promise.resolve(queued);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${what}: no answer\n${this.errors.join("\n")}`)), timeoutMs);
      this.waiting.push((line) => {
        clearTimeout(timer);
        resolve(line);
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
  close(): Promise<void>;
}

export async function startBusRig(config: Record<string, unknown>): Promise<BusRig> {
  if (!existsSync(hostBinary)) throw new Error(`no ${hostBinary}: build the vadu-api-host target first`);
  const sim = new Child(
    spawn("python3", ["-B", simulator, "--gateway", "--serial", "--config-json", JSON.stringify(config)], {
      stdio: ["pipe", "pipe", "pipe"],
    }),
  );
  const host = new Child(spawn(hostBinary, ["--log-level", "info"], { stdio: ["ignore", "pipe", "pipe"] }));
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
    return {
      serverAddress: hostReady.vadu_server,
      authToken: hostReady.auth_token,
      gateway: simReady.gateway,
      pty: simReady.serial,
      sim: command,
      wireLog: async () => (await command({ cmd: "log" })).entries as WireEntry[],
      accessLog: () => host.errors.filter((line) => line.includes("http_access")),
      serverLog: () => [...host.errors],
      close: async () => {
        sim.process.stdin!.end();
        await Promise.all([host.stop(), sim.stop()]);
      },
    };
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
