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

const serverEntry = "src/frame/firstFrame.server.tsx";

interface FrameRenderer {
  windowModes: readonly string[];
  frameLanguages: readonly string[];
  frameName(mode: string, language: string): string;
  framePage(mode: string, language: string): string;
  renderFirstFrame(mode: string, language: string): Promise<string>;
}

/** The root element of the built index.html, with what it holds until the script draws. */
const rootElement = /<div id="root">[\s\S]*?<\/div><\/div><\/div>/;

export function firstFramePages(): Plugin {
  let config: ResolvedConfig;
  return {
    name: "first-frame-pages",
    apply: "build",
    configResolved(resolved) {
      config = resolved;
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
            const page = index.replace(
              rootElement,
              () => `<div id="root" data-frame="${frames.frameName(mode, language)}">${markup}</div>`,
            );
            writeFileSync(path.join(outDir, frames.framePage(mode, language)), page);
          }
        }
      } finally {
        rmSync(serverDir, { recursive: true, force: true });
      }
    },
  };
}
