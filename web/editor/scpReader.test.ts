import { describe, expect, it } from "vitest";
import { preloadModeView } from "../frame/views";
import type { WindowConfig } from "../ipc";
import { scpReader } from "./scpReader";

const editor = {
  mode: "velmora-configurator",
  scp: null,
  vaduCon: null,
  extract: false,
  serverAddress: "",
  authToken: "",
  allowUnreleased: false,
} as const;

describe("the project file reader", () => {
  it("is loaded as a window opened with a project file starts, and only then", async () => {
    const without: WindowConfig[] = [
      editor,
      { ...editor, extract: true },
      { mode: "dev", serverAddress: "", authToken: "", allowUnreleased: false },
    ];
    for (const config of without) await preloadModeView(config);
    expect(scpReader.loaded()).toBeUndefined();
    await preloadModeView({ ...editor, scp: "" });
    expect(scpReader.loaded()?.importScp).toBeTypeOf("function");
  });
});
