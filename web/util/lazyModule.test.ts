import { describe, expect, it } from "vitest";
import { lazyModule } from "./lazyModule";

describe("lazyModule", () => {
  it("loads once for every caller and hands the module over once it is there", async () => {
    let loads = 0;
    const module = { name: "checks" };
    const get = lazyModule(() => {
      loads += 1;
      return Promise.resolve(module);
    });
    expect(loads).toBe(0);
    expect(get.loaded()).toBeUndefined();
    const [a, b] = await Promise.all([get(), get()]);
    expect(a).toBe(module);
    expect(b).toBe(module);
    expect(get.loaded()).toBe(module);
    await get();
    expect(loads).toBe(1);
  });

  it("tries a load that failed again on the next call", async () => {
    let loads = 0;
    const get = lazyModule(() => (++loads === 1 ? Promise.reject(new Error("not there")) : Promise.resolve("there")));
    await expect(get()).rejects.toThrow("not there");
    expect(get.loaded()).toBeUndefined();
    await expect(get()).resolves.toBe("there");
    expect(loads).toBe(2);
  });
});
