import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { withServer } from "./apiDocument";

describe("the API document as a window shows it", () => {
  const served = readFileSync(path.resolve(__dirname, "../../libs/vadu_server/api/openapi.yaml"), "utf8");

  it("names the window's own server and keeps the rest of the served document", () => {
    const shown = withServer(served, "http://127.0.0.1:38211/") as Record<string, unknown>;
    expect(served).not.toContain("127.0.0.1:38211");
    expect(shown.servers).toEqual([{ url: "http://127.0.0.1:38211" }]);
    expect(shown.openapi).toBe("3.0.0");
    expect(Object.keys(shown.paths as object)).toContain("/serial");
    // Response codes stay texts, as the viewer's own reading has them.
    expect(Object.keys((shown.paths as Record<string, { get: { responses: object } }>)["/serial"]!.get.responses)).toContain("200");
  });

  it.each([
    ["a broken text", "openapi: [3.0.0"],
    ["a list", "- a\n- b\n"],
    ["a bare word", "nothing"],
  ])("hands %s to the viewer unchanged", (_, text) => {
    expect(withServer(text, "http://127.0.0.1:1/")).toBe(text);
  });
});
