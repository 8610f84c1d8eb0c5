import { describe, expect, it, vi } from "vitest";
import { CloseChain } from "./closeChain";

const deferred = () => {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
};

describe("close chain", () => {
  it("runs close-requested handlers in order and stops at the first that prevents", async () => {
    const destroy = vi.fn(async () => {});
    const chain = new CloseChain(destroy);
    const order: string[] = [];
    chain.onCloseRequested(async () => {
      await Promise.resolve();
      order.push("first");
    });
    chain.onCloseRequested((request) => {
      order.push("second");
      request.preventDefault();
    });
    chain.onCloseRequested(() => void order.push("third"));
    const willClose = vi.fn();
    chain.onWillClose(willClose);
    await expect(chain.handleCloseRequest()).resolves.toBe(false);
    expect(order).toEqual(["first", "second"]);
    expect(willClose).not.toHaveBeenCalled();
    expect(destroy).not.toHaveBeenCalled();
  });

  it("starts every will-close handler at once, ignores failures, then destroys", async () => {
    const destroy = vi.fn(async () => {});
    const chain = new CloseChain(destroy);
    const a = deferred();
    const b = deferred();
    const started: string[] = [];
    chain.onWillClose(async () => {
      started.push("a");
      await a.promise;
    });
    chain.onWillClose(async () => {
      started.push("b");
      await b.promise;
      throw new Error("disconnect failed");
    });
    const closing = chain.handleCloseRequest();
    await Promise.resolve();
    await Promise.resolve();
    expect(started).toEqual(["a", "b"]);
    b.resolve();
    await Promise.resolve();
    expect(destroy).not.toHaveBeenCalled();
    a.resolve();
    await expect(closing).resolves.toBe(true);
    expect(destroy).toHaveBeenCalledOnce();
  });

  it("keeps the window open when a close-requested handler fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const destroy = vi.fn(async () => {});
    const chain = new CloseChain(destroy);
    chain.onCloseRequested(() => {
      throw new Error("no");
    });
    await expect(chain.handleCloseRequest()).resolves.toBe(false);
    expect(destroy).not.toHaveBeenCalled();
  });

  it("removes handlers, and reports a second removal", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const destroy = vi.fn(async () => {});
    const chain = new CloseChain(destroy);
    const prevent = vi.fn((r: { preventDefault(): void }) => r.preventDefault());
    const removeRequested = chain.onCloseRequested(prevent);
    const removeWillClose = chain.onWillClose(() => {});
    removeRequested();
    removeRequested();
    removeWillClose();
    removeWillClose();
    expect(error.mock.calls).toEqual([["onCloseRequested callback function not found"], ["onWillClose callback function not found"]]);
    await expect(chain.handleCloseRequest()).resolves.toBe(true);
    expect(prevent).not.toHaveBeenCalled();
  });
});
