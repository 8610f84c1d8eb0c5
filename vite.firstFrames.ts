import react from "@vitejs/plugin-react";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { build, type Plugin, type ResolvedConfig } from "vite";

// After the page's build: the first frame of every window mode in every language, drawn by the
// page's own components (a server build of them, run here in Node), each written as a page of
// its own beside index.html ("frame-dff.sv.html"): index.html with the frame in its root. The
// shell serves a window the page of its mode and language in index.html's place.
//
// A frame page names the code its window loads first (its view's, its language's texts) to be
// fetched beside the page's script. (Carrying the style sheet in the page instead of linking it
// painted the frame later, not sooner, in the page benchmark: the sheet comes from memory.)

const serverEntry = "web/frame/firstFrame.server.tsx";

interface FrameRenderer {
  windowModes: readonly string[];
  frameLanguages: readonly string[];
  frameModules: Record<string, readonly string[]>;
  textModules: Record<string, string>;
  frameName(mode: string, language: string): string;
  framePage(mode: string, language: string): string;
  renderFirstFrame(mode: string, language: string): Promise<string>;
}

/** The root element of the built index.html, with what it holds until the script draws. */
const rootElement = /<div id="root">[\s\S]*?<\/div><\/div><\/div>/;

/** The built scripts: each one's file, the source module it stands for, the scripts it imports. */
type Scripts = Map<string, { facade: string | null; imports: string[] }>;

/**
 * Module preloads of the scripts that stand for `modules` and of all they import, but those the
 * page names already: fetched beside the page's script, none of them run before it asks.
 */
function modulePreloads(scripts: Scripts, root: string, modules: readonly string[], page: string): string {
  const wanted = new Set(modules.map((module) => path.resolve(root, module)));
  const files = new Set<string>();
  const add = (file: string) => {
    if (files.has(file)) return;
    files.add(file);
    for (const imported of scripts.get(file)?.imports ?? []) add(imported);
  };
  for (const [file, { facade }] of scripts) if (facade && wanted.has(facade)) add(file);
  return [...files]
    .filter((file) => !page.includes(`"./${file}"`))
    .map((file) => `<link rel="modulepreload" crossorigin href="./${file}">\n    `)
    .join("");
}

export function firstFramePages(): Plugin {
  let config: ResolvedConfig;
  const scripts: Scripts = new Map();
  return {
    name: "first-frame-pages",
    apply: "build",
    configResolved(resolved) {
      config = resolved;
    },
    generateBundle(_, bundle) {
      for (const chunk of Object.values(bundle)) {
        if (chunk.type === "chunk") scripts.set(chunk.fileName, { facade: chunk.facadeModuleId, imports: chunk.imports });
      }
    },
    async closeBundle() {
      // Only the page's own build (not this plugin's server build, nor another page's).
      if (config.build.ssr || !existsSync(path.join(config.root, serverEntry))) return;
      const outDir = path.resolve(config.root, config.build.outDir);
      const index = readFileSync(path.join(outDir, "index.html"), "utf8");
      if (!rootElement.test(index)) throw new Error("first frames: index.html has no root element to fill");
      const serverDir = mkdtempSync(path.join(os.tmpdir(), "first-frames-"));
      try {
        await build({
          configFile: false,
          root: config.root,
          logLevel: "warn",
          plugins: [react()],
          // Everything in the one file: it runs from a folder without packages.
          ssr: { noExternal: true },
          build: {
            ssr: serverEntry,
            outDir: serverDir,
            emptyOutDir: true,
            target: "node20",
            rollupOptions: { output: { format: "es", entryFileNames: "first-frames.mjs" } },
          },
        });
        const frames = (await import(pathToFileURL(path.join(serverDir, "first-frames.mjs")).href)) as FrameRenderer;
        for (const mode of frames.windowModes) {
          for (const language of frames.frameLanguages) {
            const markup = await frames.renderFirstFrame(mode, language);
            const preloads = modulePreloads(scripts, config.root, [...frames.frameModules[mode]!, frames.textModules[language]!], index);
            const page = index
              .replace(rootElement, () => `<div id="root" data-frame="${frames.frameName(mode, language)}">${markup}</div>`)
              .replace("</head>", () => `  ${preloads.trimEnd()}\n  </head>`);
            writeFileSync(path.join(outDir, frames.framePage(mode, language)), page);
          }
        }
      } finally {
        rmSync(serverDir, { recursive: true, force: true });
      }
    },
  };
}
