import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useDisplayParam, useLoggerContext } from "./contexts";
import { DffView } from "./DffView";

const form = { Type: "TVADUForm", "Font.Color": "clBlack", "Font.Height": -11, "Font.Name": "Arial", "Font.Style": [], Children: [] };

describe("DffView", () => {
  it("keeps the last 200 log entries and shows them in the log panel; captions are text", async () => {
    // 201 unknown components: one log line each, the first of them dropped.
    const children = Array.from({ length: 201 }, (_, i) => ({ Type: "TUnknown", Name: `U${i}`, Caption: "<b>x</b>" }));
    const { container } = render(<DffView dffJson={{ ...form, Children: children }} />);
    const icon = await screen.findByTestId("dff-log-icon");
    expect(container.querySelectorAll(".placeholder")).toHaveLength(201);
    expect(container.querySelector("b")).toBeNull();
    fireEvent.doubleClick(icon);
    const lines = (await screen.findByTestId("dff-log")).querySelectorAll(".border-b");
    expect(lines).toHaveLength(200);
    expect(lines[0]!.textContent).toMatch(/^\[\d\d:\d\d:\d\d\] root\.U1\.Type invalid_union_discriminator: /);
  });

  it("a form without a valid root has no status bar", async () => {
    const { container } = render(<DffView dffJson={{ Type: "TVADUForm", Children: [] }} />);
    await screen.findByTestId("dff-view");
    expect(container.querySelector(".placeholder")).not.toBeNull();
    expect(screen.queryByTestId("param-status-bar")).toBeNull();
  });

  it.each([
    ["LoggerContext", () => useLoggerContext(), "No LoggerContext.Provider found when calling useLoggerContext"],
    [
      "DisplayParamContext",
      () => useDisplayParam({ startParam: 1, memoryType: "mtMemText" }),
      "No DisplayParamContext.Provider found when calling useDisplayParam",
    ],
  ])("%s outside a form fails", (_, hook, message) => {
    const Probe = () => {
      hook();
      return null;
    };
    const quiet = console.error;
    console.error = () => {};
    try {
      expect(() => render(<Probe />)).toThrow(message);
    } finally {
      console.error = quiet;
    }
  });
});
