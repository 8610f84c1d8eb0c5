import react from "@vitejs/plugin-react";
import path from "node:path";
import { build } from "vite";
import { startStaticServer, type StaticServer } from "./static-server";

/**
 * Builds one test page of e2e/pages (an HTML file with its script) with the interface's styles into
 * build/e2e-pages/<name> and serves it from 127.0.0.1. For views that no window mode shows yet.
 */
export async function buildTestPage(name: string): Promise<StaticServer & { page: string }> {
  const root = process.cwd();
  const outDir = path.join(root, "build", "e2e-pages", name);
  await build({
    configFile: false,
    root: path.join(root, "e2e", "pages"),
    base: "./",
    logLevel: "warn",
    plugins: [react()],
    css: { postcss: root },
    build: { outDir, emptyOutDir: true, rollupOptions: { input: path.join(root, "e2e", "pages", `${name}.html`) } },
  });
  const server = await startStaticServer(outDir);
  return { ...server, page: `${server.url}${name}.html` };
}
