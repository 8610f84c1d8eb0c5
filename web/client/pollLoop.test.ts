import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PollLoop } from "./pollLoop";
import { failed, ok, type BusResult } from "./result";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
});
afterEach(() => {
  vi.useRealTimers();
});

/** A loop whose reads take `readMs` of fake time; every read is recorded with its start and end. */
function recordingLoop(readMs: number) {
  const loop = new PollLoop();
  const reads: { name: string; start: number; end: number }[] = [];
  let inFlight = 0;
  let mostInFlight = 0;
  const read = (name: string) => async (): Promise<BusResult<string>> => {
    const start = performance.now();
    inFlight += 1;
    mostInFlight = Math.max(mostInFlight, inFlight);
    if (readMs > 0) await new Promise((r) => setTimeout(r, readMs));
    inFlight -= 1;
    reads.push({ name, start, end: performance.now() });
    return ok(name);
  };
  return { loop, reads, read, mostInFlight: () => mostInFlight };
}

describe("the poll loop", () => {
  it.each([
    ["last", ["P1", "P2", "P3", "T"]],
    ["first", ["T", "P1", "P2", "P3"]],
  ])("reads one at a time, the type enquiry first only when subscribed %s, then each again 251 ms after its answer", async (_, order) => {
    const { loop, reads, read, mostInFlight } = recordingLoop(5);
    const delivered: string[] = [];
    for (const name of order) {
      loop.subscribe(read(name), name === "T" ? 10_000 : 251, (r) => r.type === "ok" && delivered.push(r.value));
    }
    await vi.advanceTimersByTimeAsync(10_600);

    expect(reads.slice(0, 4).map((r) => r.name)).toEqual(order);
    expect(mostInFlight()).toBe(1);
    expect(delivered).toEqual(reads.map((r) => r.name));
    for (const name of order) {
      const mine = reads.filter((r) => r.name === name);
      const interval = name === "T" ? 10_000 : 251;
      for (let i = 1; i < mine.length; i++) {
        const gap = mine[i]!.start - mine[i - 1]!.end;
        // Due its interval after its answer; at most the other three reads later.
        expect(gap).toBeGreaterThanOrEqual(interval);
        expect(gap).toBeLessThanOrEqual(interval + 3 * 5);
      }
      if (name === "T") expect(mine).toHaveLength(2);
      else expect(mine.length).toBeGreaterThanOrEqual(40);
    }
  });

  it("breaks ties of equal deadlines by the earlier subscription", async () => {
    const { loop, reads, read } = recordingLoop(0);
    loop.subscribe(read("A"), 251, () => {});
    loop.subscribe(read("B"), 251, () => {});
    await vi.advanceTimersByTimeAsync(800);
    expect(reads.map((r) => r.name).join("")).toBe("ABABABAB");
    expect(reads.filter((r) => r.name === "A").map((r) => r.start)).toEqual([0, 251, 502, 753]);
  });

  it("delivers nothing to an ended subscription and does not read it again", async () => {
    const { loop, reads, read } = recordingLoop(20);
    const got: unknown[] = [];
    const stop = loop.subscribe(read("A"), 251, (r) => got.push(r));
    await vi.advanceTimersByTimeAsync(10);
    stop();
    await vi.advanceTimersByTimeAsync(1000);
    expect([reads.length, got.length, loop.size]).toEqual([1, 0, 0]);
  });

  it("keeps scheduling after a read or a listener that throws", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const loop = new PollLoop();
    let n = 0;
    const got: BusResult<number>[] = [];
    loop.subscribe(
      async () => {
        if (++n === 1) throw new Error("boom");
        return ok(n);
      },
      251,
      (r) => {
        got.push(r);
        if (got.length === 2) throw new Error("listener boom");
      },
    );
    await vi.advanceTimersByTimeAsync(600);
    expect(got).toEqual([failed("vaduServerError"), ok(2), ok(3)]);
  });
});
