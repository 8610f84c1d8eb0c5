import { render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { modelPicture } from "./modelPictures";
import { useSettingsContext } from "./SettingsContext";
import { useWindowChromeContext } from "./WindowChromeContext";

describe("model pictures", () => {
  it.each([
    [{ type: "ok", value: "DMA-1 004 v2" }, "unit", { group: 0, station: 1 }, "DMA"],
    [{ type: "ok", value: "GTW" }, "bus", undefined, "GTW"],
    [{ type: "ok", value: "XYZ" }, "unit", { group: 0, station: 1 }, "unknownModule"],
    [{ type: "error", error: "silent" }, "unit", { group: 0, station: 1 }, "unknownModule"],
    [undefined, "unit", "central", "unknownCentral"],
    [undefined, "bus", undefined, "unknownCentral"],
  ] as const)("%j at level %s gives %s", (result, level, unit, picture) => {
    expect(modelPicture(result, level, unit)).toBe(picture);
  });
});

describe("contexts", () => {
  it.each([
    [useWindowChromeContext, "No WindowChromeContext.Provider found when calling useWindowChromeContext"],
    [useSettingsContext, "No SettingsContext.Provider found when calling useSettingsContext"],
  ])("fail outside their provider", (hook, message) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const Probe = () => {
      hook();
      return null;
    };
    expect(() => render(<Probe />)).toThrow(message);
  });
});
