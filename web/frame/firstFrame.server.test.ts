import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { frameLanguages, windowModes } from "./firstFrame";
import { frameModules, textModules } from "./firstFrame.server";

// A frame's page names the code that its window loads first (its view's, its texts'), to be
// fetched beside the page's script: the names must be the modules that the page loads then.

const root = path.resolve(__dirname, "../..");
const lazyImports = (file: string) =>
  [...readFileSync(path.join(root, file), "utf8").matchAll(/import\("(\.{1,2}\/[^"]+)"\)/g)].map((m) =>
    path.relative(root, path.resolve(path.dirname(path.join(root, file)), m[1]!)),
  );

describe("the code a frame's page names", () => {
  it("is, for every mode, code that the views load when first drawn", () => {
    const viewModules = [...lazyImports("web/frame/views.tsx"), ...lazyImports("web/editor/scpReader.ts")];
    for (const mode of windowModes) {
      expect(frameModules[mode].length).toBeGreaterThan(0);
      for (const module of frameModules[mode]) {
        expect(existsSync(path.join(root, module)), module).toBe(true);
        expect(viewModules, `${mode}: ${module}`).toContain(module.replace(/\.tsx?$/, ""));
      }
    }
  });

  it("is, for every language, the code of its texts", () => {
    const texts = lazyImports("web/i18n/index.ts");
    for (const language of frameLanguages) {
      expect(existsSync(path.join(root, textModules[language])), language).toBe(true);
      expect(texts).toContain(textModules[language].replace(/\.ts$/, ""));
    }
  });
});
