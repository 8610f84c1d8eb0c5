import type { BusResult } from "./result";

// The poll loop of one bus connection: one read at a time, earliest deadline first (on equal
// deadlines the earlier subscription), each listener read again its interval after its answer.

export interface PollListener {
  read: () => Promise<BusResult<unknown>>;
  /** Cleared when the subscription ends: a read in flight then delivers nothing. */
  callback: ((result: BusResult<unknown>) => void) | undefined;
  deadline: number;
  interval: number;
}

export const now = () => performance.now();

export class PollLoop {
  private listeners: PollListener[] = [];
  private reading = false;
  private timer: ReturnType<typeof setTimeout> | undefined;

  subscribe<T>(read: () => Promise<BusResult<T>>, interval: number, callback: (result: BusResult<T>) => void): () => void {
    const listener: PollListener = {
      read,
      callback: callback as PollListener["callback"],
      deadline: 0,
      interval,
    };
    this.listeners.push(listener);
    // An idle loop reads it at once; a loop that is reading takes it next (deadline 0).
    if (!this.reading) this.wake(listener);
    return () => {
      const index = this.listeners.indexOf(listener);
      if (index >= 0) this.listeners.splice(index, 1);
      listener.callback = undefined;
    };
  }

  /** Forgets every listener; a read in flight, or the one the timer waits for, still delivers. */
  drop() {
    this.listeners = [];
  }

  get size() {
    return this.listeners.length;
  }

  private wake(listener: PollListener) {
    clearTimeout(this.timer);
    this.timer = undefined;
    void this.run(listener);
  }

  private async run(listener: PollListener) {
    this.reading = true;
    try {
      if (listener.callback) {
        let result: BusResult<unknown>;
        try {
          result = await listener.read();
        } catch (e) {
          // Reads answer results; anything else must not stop the loop.
          console.error("Poll read failed:", e);
          result = { type: "error", error: "vaduServerError" };
        }
        try {
          listener.callback?.(result);
        } catch (e) {
          console.error("Poll listener failed:", e);
        }
        listener.deadline = now() + listener.interval;
      }
    } finally {
      this.reading = false;
    }
    this.scheduleNext();
  }

  private scheduleNext() {
    let next: PollListener | undefined;
    for (const l of this.listeners) if (!next || l.deadline < next.deadline) next = l;
    if (!next) return;
    const chosen = next;
    this.timer = setTimeout(() => this.wake(chosen), Math.max(0, chosen.deadline - now()));
  }
}
