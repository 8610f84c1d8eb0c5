import { existsSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import type { FullConfig } from "@playwright/test";
import { createServer } from "vite";
import { buildTestPages } from "./page-build";
import { startStaticServer } from "./static-server";

// Once per run, before any worker starts: the built web interface and the test pages of
// e2e/pages, each served from 127.0.0.1. The workers find them in the environment.
export default async function globalSetup(_config: FullConfig) {
  const root = process.cwd();
  const webDir = path.join(root, process.env.VADU_WEB_DIR ?? "build/web");
  if (!existsSync(path.join(webDir, "index.html"))) {
    throw new Error(`no web build in ${webDir}: run "npm run build" first`);
  }
  const artifactDir = path.join(root, "build", "e2e-artifacts");
  rmSync(artifactDir, { recursive: true, force: true });

  const pagesDir = path.join(root, "build", "e2e-pages");
  const names = readdirSync(path.join(root, "e2e", "pages"))
    .filter((f) => f.endsWith(".html"))
    .map((f) => f.slice(0, -".html".length));
  await buildTestPages(names, pagesDir);

  // The interface's texts and model names, for the tests that read them (they need the bundler's
  // module loader: JSON imports and the build's settings).
  const loader = await createServer({ configFile: false, root, logLevel: "warn", server: { middlewareMode: true, hmr: false } });
  try {
    const { resources } = await loader.ssrLoadModule("/web/i18n/resources.ts");
    const { moduleModels } = await loader.ssrLoadModule("/web/catalogue/models.ts");
    writeFileSync(path.join(pagesDir, "texts.json"), JSON.stringify({ resources, moduleModels }));
  } finally {
    await loader.close();
  }

  const [app, pages] = await Promise.all([startStaticServer(webDir), startStaticServer(pagesDir)]);
  process.env.VADU_E2E_APP_URL = app.url;
  process.env.VADU_E2E_PAGES_URL = pages.url;
  process.env.VADU_E2E_ARTIFACTS = artifactDir;
  return async () => {
    await Promise.all([app.close(), pages.close()]);
  };
}
