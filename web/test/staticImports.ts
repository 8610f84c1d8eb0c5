import { existsSync, readFileSync, statSync } from "node:fs";
import path from "node:path";

// What a module loads with it: the source files and packages that its static imports reach, one
// after another. Type imports and the imports that load code later (import()) do not count.

function resolved(from: string, specifier: string): string | undefined {
  const base = path.resolve(path.dirname(from), specifier);
  return [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`].find((f) => existsSync(f) && statSync(f).isFile());
}

/** The modules (source files and packages) that `entry` loads with it, itself included. */
export function loadedWith(entry: string): { files: Set<string>; packages: Set<string> } {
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
