import react from "@vitejs/plugin-react";
import path from "node:path";
import { build } from "vite";

/**
 * Builds the test pages of e2e/pages (each an HTML file with its script) with the interface's
 * styles into one folder, <name>.html each. For views that no window mode shows on its own.
 */
export async function buildTestPages(names: string[], outDir: string): Promise<void> {
  const root = process.cwd();
  const pages = path.join(root, "e2e", "pages");
  await build({
    configFile: false,
    root: pages,
    base: "./",
    logLevel: "warn",
    plugins: [react()],
    css: { postcss: root },
    build: {
      outDir,
      emptyOutDir: true,
      rollupOptions: { input: Object.fromEntries(names.map((name) => [name, path.join(pages, `${name}.html`)])) },
    },
  });
}
