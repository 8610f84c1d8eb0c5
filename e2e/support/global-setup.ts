import { existsSync, rmSync } from "node:fs";
import path from "node:path";
import { chromium, type BrowserServer } from "playwright-core";
import type { TestProject } from "vitest/node";
import { startStaticServer, type StaticServer } from "./static-server";

declare module "vitest" {
  export interface ProvidedContext {
    wsEndpoint: string;
    appUrl: string;
    artifactDir: string;
  }
}

const chromiumPath = process.env.CHROMIUM ?? "/usr/bin/chromium";

let browser: BrowserServer | undefined;
let server: StaticServer | undefined;

export async function setup(project: TestProject) {
  const root = process.cwd();
  const webDir = path.join(root, process.env.VADU_WEB_DIR ?? "build/web");
  if (!existsSync(path.join(webDir, "index.html"))) {
    throw new Error(`no web build in ${webDir}: run "npm run build" first`);
  }
  const artifactDir = path.join(root, "build", "e2e-artifacts");
  rmSync(artifactDir, { recursive: true, force: true });

  server = await startStaticServer(webDir);
  // The driver gives the browser a fresh temporary profile of its own (--user-data-dir), removed
  // when it closes; the pages only ever talk to loopback.
  browser = await chromium.launchServer({
    executablePath: chromiumPath,
    headless: true,
    chromiumSandbox: false,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  project.provide("wsEndpoint", browser.wsEndpoint());
  project.provide("appUrl", server.url);
  project.provide("artifactDir", artifactDir);
}

export async function teardown() {
  await browser?.close();
  await server?.close();
}
