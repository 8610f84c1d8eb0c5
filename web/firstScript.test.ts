import { existsSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";

// What the page's first script (main.tsx and all it imports as it starts) holds: a window's first
// frame is taken over once that script has run, so what the frame's view does not need to draw
// (the checks of the server's answers and of the shell's HTTP answers) loads with code of its own
// later. Type imports and the imports that load code later do not count.

const web = __dirname;

function resolved(from: string, specifier: string): string | undefined {
  const base = path.resolve(path.dirname(from), specifier);
  return [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`].find((f) => existsSync(f) && statSync(f).isFile());
}

/** The modules (source files and packages) that `entry` loads with it, itself included. */
function loadedWith(entry: string): { files: Set<string>; packages: Set<string> } {
  const files = new Set<string>();
  const packages = new Set<string>();
  const visit = (file: string) => {
    if (files.has(file)) return;
    files.add(file);
    const code = readFileSync(file, "utf8");
    const statements = code.matchAll(/^(?:import|export)\s+(type\s+)?(?:[^;"']*?\sfrom\s*)?["']([^"']+)["']/gm);
    for (const [, typeOnly, specifier] of statements) {
      if (typeOnly) continue;
      if (!specifier!.startsWith(".")) {
        packages.add(specifier!);
        continue;
      }
      const target = resolved(file, specifier!);
      if (target) visit(target);
    }
  };
  visit(entry);
  return { files, packages };
}

describe("the page's first script", () => {
  const { files, packages } = loadedWith(path.join(web, "main.tsx"));
  const relative = [...files].map((file) => path.relative(web, file));

  it("reaches the window's frame and its view loader", () => {
    expect(relative).toEqual(expect.arrayContaining(["frame/App.tsx", "frame/views.tsx", "client/bus.ts", "shell/http.ts"]));
  });

  it("holds no checks of answers: they load when the first request goes out", () => {
    expect(packages.has("zod")).toBe(false);
    expect(relative).not.toContain("client/answerChecks.ts");
    expect(relative).not.toContain("shell/httpChecks.ts");
  });
});
