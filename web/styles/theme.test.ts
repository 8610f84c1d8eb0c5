import { describe, expect, it } from "vitest";
import config from "../../tailwind.config";

describe("theme", () => {
  it("carries the palette tokens", () => {
    const colors = config.theme.colors;
    expect(colors.primary.DEFAULT).toBe("#98d801");
    expect(colors.gray.dark).toBe("#2f302f");
    expect(colors.moon.thin).toBe("#d1d2d480");
    expect(colors.error.hover).toBe("#f95454");
  });
});
