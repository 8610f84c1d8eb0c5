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
// A frame page asks for its scripts only once the frame is on the screen: fetching and compiling
// them beside the page held its first paint back by the time they took (its style sheet alone
// does not). A small script at the page's end starts them after the first frame: the page's own
// script and, fetched beside it, the code the window loads first (its view's, its language's
// texts). A page that is not shown (a window built hidden) draws no frame and starts them once it
// is. (Carrying the style sheet in the page instead of linking it painted the frame no sooner:
// the sheet comes from memory.)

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

/** The scripts that stand for `modules` and all they import, but those in `named`. */
function scriptsOf(scripts: Scripts, root: string, modules: readonly string[], named: readonly string[]): string[] {
  const wanted = new Set(modules.map((module) => path.resolve(root, module)));
  const files = new Set<string>();
  const add = (file: string) => {
    if (files.has(file)) return;
    files.add(file);
    for (const imported of scripts.get(file)?.imports ?? []) add(imported);
  };
  for (const [file, { facade }] of scripts) if (facade && wanted.has(facade)) add(file);
  return [...files].map((file) => `./${file}`).filter((href) => !named.includes(href));
}

/** The page's entry script and the module preloads index.html names: taken out of its head. */
const entryScript = /<script type="module" crossorigin src="([^"]+)"><\/script>\s*/;
const modulePreload = /<link rel="modulepreload" crossorigin href="([^"]+)">\s*/g;

/**
 * The end of a frame page's body: starts `entry` after the page's first frame (the frame drawn,
 * then a task later), `preloads` fetched beside it. The engine runs no animation frame for a
 * page that is not shown, so a hidden window starts them when it is shown.
 */
function startAfterFirstFrame(entry: string, preloads: readonly string[]): string {
  const start =
    `for (const href of ${JSON.stringify(preloads)}) {` +
    `const link = document.createElement("link"); link.rel = "modulepreload"; link.crossOrigin = ""; link.href = href;` +
    `document.head.appendChild(link); } import(${JSON.stringify(entry)});`;
  return `<script>requestAnimationFrame(() => setTimeout(() => { ${start} }));</script>`;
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
        const entry = entryScript.exec(index)?.[1];
        if (!entry) throw new Error("first frames: index.html names no entry script");
        const named = [entry, ...[...index.matchAll(modulePreload)].map((m) => m[1]!)];
        const head = index.replace(entryScript, "").replace(modulePreload, "");
        for (const mode of frames.windowModes) {
          for (const language of frames.frameLanguages) {
            const markup = await frames.renderFirstFrame(mode, language);
            const preloads = scriptsOf(scripts, config.root, [...frames.frameModules[mode]!, frames.textModules[language]!], named);
            const page = head
              .replace(rootElement, () => `<div id="root" data-frame="${frames.frameName(mode, language)}">${markup}</div>`)
              .replace("</body>", () => `  ${startAfterFirstFrame(entry, [...named.slice(1), ...preloads])}\n  </body>`);
            writeFileSync(path.join(outDir, frames.framePage(mode, language)), page);
          }
        }
      } finally {
        rmSync(serverDir, { recursive: true, force: true });
      }
    },
  };
}
