import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";

// The modules of the web interface import one another without a circle, file by file and folder
// by folder (a module at the top of web/ counts as a folder of its own): a folder can be read,
// tested and loaded before the ones that build on it. Type imports and the imports that load
// code later count as well. Tests are left out.

const web = __dirname;

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const file = path.join(dir, name);
    if (statSync(file).isDirectory()) return sourceFiles(file);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [file] : [];
  });
}

/** The source file that a relative import names, if it is one (a style sheet or a JSON file is not). */
function resolved(from: string, specifier: string): string | undefined {
  const base = path.resolve(path.dirname(from), specifier);
  return [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`].find((f) => existsSync(f) && statSync(f).isFile());
}

/** Each source file with the source files it imports. */
function importGraph(files: string[]): Map<string, Set<string>> {
  const graph = new Map<string, Set<string>>();
  for (const file of files) {
    const code = readFileSync(file, "utf8");
    const imported = new Set<string>();
    for (const m of code.matchAll(/(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)["'](\.{1,2}\/[^"']*)["']/g)) {
      const target = resolved(file, m[1]!);
      if (target) imported.add(target);
    }
    graph.set(file, imported);
  }
  return graph;
}

/** The folder under web/ that a file is in; a file at the top is its own. */
const folderOf = (file: string) => path.relative(web, file).split(path.sep)[0]!;

function folderGraph(files: Map<string, Set<string>>): Map<string, Set<string>> {
  const graph = new Map<string, Set<string>>();
  for (const [file, imported] of files) {
    const from = folderOf(file);
    const to = graph.get(from) ?? new Set<string>();
    for (const target of imported) if (folderOf(target) !== from) to.add(folderOf(target));
    graph.set(from, to);
  }
  return graph;
}

/** The circles of a graph: its strongly connected parts of more than one node, each sorted. */
function circles(graph: Map<string, Set<string>>): string[][] {
  let next = 0;
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const found: string[][] = [];
  const visit = (node: string) => {
    index.set(node, next);
    low.set(node, next++);
    stack.push(node);
    for (const to of graph.get(node) ?? []) {
      if (!index.has(to)) {
        visit(to);
        low.set(node, Math.min(low.get(node)!, low.get(to)!));
      } else if (stack.includes(to)) low.set(node, Math.min(low.get(node)!, index.get(to)!));
    }
    if (low.get(node) === index.get(node)) {
      const part: string[] = [];
      let top: string;
      do {
        top = stack.pop()!;
        part.push(top);
      } while (top !== node);
      if (part.length > 1) found.push(part.sort());
    }
  };
  for (const node of graph.keys()) if (!index.has(node)) visit(node);
  return found;
}

describe("the imports of the web interface", () => {
  const files = importGraph(sourceFiles(web));
  const relative = (part: string[]) => part.map((f) => path.relative(web, f));

  it("make no circle of files", () => {
    expect(files.size).toBeGreaterThan(100);
    expect(circles(files).map(relative)).toEqual([]);
  });

  it("make no circle of folders, and the texts import no feature", () => {
    const folders = folderGraph(files);
    expect(circles(folders)).toEqual([]);
    // The translations may use the build's settings, nothing else outside their folder.
    expect([...folders.get("i18n")!]).toEqual(["buildSettings.ts"]);
  });

  it("finds the circles of a graph", () => {
    const graph = new Map(
      Object.entries({ a: ["b"], b: ["c"], c: ["a", "d"], d: ["e"], e: ["d"], f: ["a"] }).map(([k, v]) => [k, new Set(v)]),
    );
    expect(circles(graph).sort()).toEqual([
      ["a", "b", "c"],
      ["d", "e"],
    ]);
  });
});
