// Each window mode's start in headless Chromium against the built web interface and the browser
// tests' fake shell bridge (run by bench/window_paint.sh after the page build):
//   first paint of the frame from the start of the navigation to the end of the first frame that
//                            shows the window's frame (its title bar); a page that comes with
//                            the mode's first frame in its HTML (frame-<mode>.en.html, as the
//                            shell serves it) paints it before its script has run
//   first meaningful paint   from the start of the navigation to the end of the first frame that
//                            shows the mode's view (its own element drawn, no busy line left)
//                            and of the work queued before that frame ended (a dialog the view
//                            opens after its first frame, say): the view on the screen and the
//                            page free to answer; beside both the same measure on a minimal page
//                            served by the same server, whose one paragraph is its meaningful
//                            paint, and on a page of React alone rendering one paragraph (the
//                            same build settings): the floor for a page drawn with React
//   view drawn               the end of that frame alone, before the work queued meanwhile
//   scripts                  the entry script the page names, and every script the mode loaded
//                            until that frame, raw and compressed (gzip and brotli)
// Goals: the frame within 1.5 times the minimal page's time; the view within 2 times the React
// page's (3 times with a project file).
//
// The pages are served as the shell's page scheme serves a window's files: from memory, whole,
// uncompressed (bench/asset_server.mjs, in a thread of its own). WINDOW_PAINT_SERVER=preview
// serves them with Vite's preview server instead, which reads each file from the disk and
// compresses it anew for every request, on the driver's own thread (the figures before the
// asset server).
//
//   WINDOW_PAINT_RUNS=10 bench/window_paint.sh
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";
import { chromium } from "playwright-core";
import { preview } from "vite";
import { startAssetServer } from "./asset_server.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const webDir = process.argv[2] ?? path.join(root, "build", "bench", "window-web");
const runs = Number(process.env.WINDOW_PAINT_RUNS ?? 10);

const fakeBridge = readFileSync(path.join(root, "e2e", "support", "fake-bridge.js"), "utf8");
const files = {};
for (const kind of ["default", "dff"]) {
  const name = `resources/${kind}_icon.png`;
  files[`/fake/resources/${name}`] = { base64: readFileSync(path.join(root, name)).toString("base64") };
}
const formTree = JSON.parse(readFileSync(path.join(root, "e2e", "fixtures", "dff", "bound-fields.json"), "utf8"));
const scp = readFileSync(path.join(root, "web", "project", "testdata", "small.scp"), "utf8");

// The window configurations as the shell hands them over; the server address answers nothing.
const common = { serverAddress: "127.0.0.1:9", authToken: "dG9rZW4tZm9yLWJlbmNo", allowUnreleased: false };
const moduleUnit = { type: "net", socketAddr: "127.0.0.1:1024", vaduUnit: { module: { group: 0, station: 5 } } };
const serialUnit = { type: "serial", serialPort: "/dev/pts/7", baudrate: null, vaduUnit: { module: { group: 0, station: 1 } } };
const editor = { mode: "velmora-configurator", scp: null, vaduCon: null, extract: false, ...common };
const modes = [
  { name: "dev", config: { mode: "dev", ...common }, ready: "nav a.border-primary" },
  { name: "dff", config: { mode: "dff", dffJson: formTree, connection: moduleUnit, ...common }, ready: "[data-testid=dff-view]" },
  { name: "configurable-dff", config: { mode: "configurable-dff", dffJson: formTree, ...common }, ready: "[role=dialog]" },
  { name: "cfg", config: { mode: "cfg", cfgText: "P0010 0001\n", connection: moduleUnit, ...common }, ready: "[data-testid=cfg-estimate]" },
  { name: "configurable-cfg", config: { mode: "configurable-cfg", cfgText: "P0010 0001\n", ...common }, ready: "[role=dialog]" },
  { name: "velmora-configurator", config: editor, ready: "#start-new_blank_project" },
  { name: "velmora-configurator, .scp", config: { ...editor, scp }, ready: "[data-testid=module-row]", project: true },
  { name: "modbus-helper", config: { mode: "modbus-helper", ...common }, ready: "[data-testid=modbus-helper]" },
  { name: "log", config: { mode: "log", connection: serialUnit, ...common }, ready: "[data-testid=log-status]" },
];

const minimalPage = `<!doctype html><html><head><meta charset="UTF-8"><title>minimal</title></head>
<body><p id="ready">Ready</p></body></html>`;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Installed before any page script: from the first frame on, looks each frame for the window's
// frame (`framed`) and for the view's element with no busy line beside it (`ready`); the frame
// that has one ends when a message posted from it arrives, after the tasks queued before it, and
// that moment (from the start of the navigation) is the first paint of the frame, and the first
// meaningful paint. A task of the highest priority posted from the same frame runs before those
// queued tasks: its moment is the end of the frame alone (the view drawn).
function paintProbe({ framed, ready }) {
  const paint = (shown, drawn = () => {}) =>
    new Promise((resolve) => {
      const frame = () => {
        if (!shown()) return requestAnimationFrame(frame);
        // (An engine without task priorities has the view drawn when the message comes.)
        globalThis.scheduler?.postTask(() => drawn(performance.now()), { priority: "user-blocking" });
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          drawn(performance.now());
          resolve(performance.now());
        };
        channel.port2.postMessage(0);
      };
      requestAnimationFrame(frame);
    });
  window.__framed = paint(() => !!document.querySelector(framed));
  let viewDrawn;
  window.__drawn = new Promise((resolve) => (viewDrawn = resolve));
  window.__painted = paint(() => !!document.querySelector(ready) && !document.querySelector("[role=status][aria-busy=true]"), viewDrawn);
}

// The window's frame: its title bar.
const frameShown = "header[data-drag-region]";

const sizes = (text) => ({
  raw: Buffer.byteLength(text),
  gzip: zlib.gzipSync(text, { level: 9 }).length,
  brotli: zlib.brotliCompressSync(text).length,
});
const kb = (n) => (n / 1024).toFixed(0).padStart(6) + " KB";

async function pageServer() {
  if (process.env.WINDOW_PAINT_SERVER !== "preview") return { kind: "the page scheme's way", ...(await startAssetServer(webDir)) };
  const server = await preview({
    configFile: false,
    root,
    logLevel: "warn",
    build: { outDir: webDir },
    preview: { host: "127.0.0.1", port: 0, strictPort: false, open: false },
  });
  const url = server.resolvedUrls?.local?.[0];
  if (!url) throw new Error("window_paint: the page server has no address");
  return { kind: "Vite's preview server", url, close: () => new Promise((done) => server.httpServer.close(done)) };
}

async function main() {
  writeFileSync(path.join(webDir, "bench-minimal.html"), minimalPage);
  const entry = /<script type="module"[^>]*src="\.?\/?([^"]+)"/.exec(readFileSync(path.join(webDir, "index.html"), "utf8"))?.[1];
  if (!entry) throw new Error("window_paint: index.html names no entry script");
  const entrySize = sizes(readFileSync(path.join(webDir, entry), "utf8"));

  const server = await pageServer();
  const url = server.url;
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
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
  const load = os.loadavg();
  const times = new Map([["minimal", []], ["react", []], ...modes.map((m) => [m.name, []])]);
  const frameTimes = new Map(modes.map((m) => [m.name, []]));
  const drawnTimes = new Map([...times.keys()].map((name) => [name, []]));
  // The page a window of the mode is served: its first frame's when the build made one.
  const pageOf = (m) => {
    const page = `frame-${m.config.mode}.en.html`;
    return existsSync(path.join(webDir, page)) ? `${url}${page}` : url;
  };
  const scripts = new Map();
  try {
    // One context for all, as the windows share one engine with its cache; a fresh page per run.
    const context = await browser.newContext({ locale: "en-US", viewport: { width: 1460, height: 800 } });
    const visit = async (name, target, ready, setup) => {
      const page = await context.newPage();
      page.setDefaultTimeout(120_000);
      const loaded = new Set();
      page.on("response", (r) => {
        if (r.request().resourceType() === "script") loaded.add(new URL(r.url()).pathname);
      });
      if (setup) await page.addInitScript({ content: `window.__FAKE_SETUP__ = ${JSON.stringify(setup)};\n${fakeBridge}` });
      await page.addInitScript(paintProbe, { framed: frameShown, ready });
      await page.goto(target, { waitUntil: "commit" });
      // A page that never shows its view (a view that failed) ends the run with its name.
      const shown = async (probe) => {
        let timer;
        const late = new Promise((_, reject) => {
          timer = setTimeout(() => reject(new Error(`window_paint: ${name} showed nothing within 120 s`)), 120_000);
        });
        try {
          return await Promise.race([page.evaluate(probe), late]);
        } finally {
          clearTimeout(timer);
        }
      };
      times.get(name).push(await shown(() => window.__painted));
      if (frameTimes.has(name)) frameTimes.get(name).push(await shown(() => window.__framed));
      if (drawnTimes.has(name)) drawnTimes.get(name).push(await shown(() => window.__drawn));
      if (setup) {
        const all = [...loaded].map((p) => readFileSync(path.join(webDir, decodeURIComponent(p)), "utf8")).join("");
        scripts.set(name, { count: loaded.size, ...sizes(all) });
      }
      await page.close();
    };
    // A first visit of each fills the cache (a window's assets come from memory, not the disk).
    await visit("minimal", `${url}bench-minimal.html`, "#ready");
    await visit("react", `${url}react-floor/index.html`, "#ready");
    for (const m of modes) await visit(m.name, pageOf(m), m.ready, { config: m.config, files });
    for (const list of [...times.values(), ...frameTimes.values(), ...drawnTimes.values()]) list.length = 0;
    for (let i = 0; i < runs; i++) {
      // Baselines and modes interleaved: a load that changes meanwhile falls on both.
      await visit("minimal", `${url}bench-minimal.html`, "#ready");
      await visit("react", `${url}react-floor/index.html`, "#ready");
      for (const m of modes) await visit(m.name, pageOf(m), m.ready, { config: m.config, files });
    }
    await context.close();
  } finally {
    await browser.close();
    await server.close();
  }

  const base = median(times.get("minimal"));
  const floor = median(times.get("react"));
  const drawnFloor = median(drawnTimes.get("react"));
  const floorEntry = /<script type="module"[^>]*src="\.?\/?([^"]+)"/.exec(
    readFileSync(path.join(webDir, "react-floor", "index.html"), "utf8"),
  )?.[1];
  const floorSize = floorEntry ? sizes(readFileSync(path.join(webDir, "react-floor", floorEntry), "utf8")) : undefined;
  console.log(
    `${runs} runs a mode; load average ${load.map((l) => l.toFixed(2)).join(" ")} on ${os.cpus().length} cores; pages served ${server.kind}`,
  );
  console.log(`entry script ${entry}: ${kb(entrySize.raw)} raw, ${kb(entrySize.gzip)} gzip, ${kb(entrySize.brotli)} brotli`);
  console.log(
    `React alone, one paragraph: ${floor.toFixed(1)} ms beside the minimal page's ${base.toFixed(1)} ms, ratio ${(floor / base).toFixed(2)}` +
      (floorSize ? `; its script ${kb(floorSize.raw).trim()} raw, ${kb(floorSize.gzip).trim()} gzip` : ""),
  );
  console.log(
    `${"window mode".padEnd(28)}${"frame ms".padStart(9)}${"x min".padStart(7)}${"view ms".padStart(9)}${"x React".padStart(8)}${"x min".padStart(7)}${"drawn ms".padStart(9)}${"x React".padStart(8)}   ${"scripts loaded until the view (raw / gzip / brotli)"}`,
  );
  let framesMet = true;
  let viewsMet = true;
  for (const m of modes) {
    const f = median(frameTimes.get(m.name));
    const t = median(times.get(m.name));
    const d = median(drawnTimes.get(m.name));
    const s = scripts.get(m.name);
    framesMet &&= f <= 1.5 * base;
    viewsMet &&= t <= (m.project ? 3 : 2) * floor;
    console.log(
      `${m.name.padEnd(28)}${f.toFixed(1).padStart(9)}${(f / base).toFixed(2).padStart(7)}${t.toFixed(1).padStart(9)}${(t / floor).toFixed(2).padStart(8)}${(t / base).toFixed(2).padStart(7)}${d.toFixed(1).padStart(9)}${(d / drawnFloor).toFixed(2).padStart(8)}   ${String(s.count).padStart(2)} files${kb(s.raw)}${kb(s.gzip)}${kb(s.brotli)}`,
    );
  }
  console.log(`baselines: minimal page ${base.toFixed(1)} ms, React alone ${floor.toFixed(1)} ms (drawn ${drawnFloor.toFixed(1)} ms)`);
  console.log(`first paint of the frame: goal within 1.5 x the minimal page's in every mode, ${framesMet ? "met" : "NOT met"}`);
  console.log(
    `first meaningful paint: goal within 2 x the React page's in every mode (3 x with a project file), ${viewsMet ? "met" : "NOT met"}`,
  );
  console.log(
    `load average at the end ${os
      .loadavg()
      .map((l) => l.toFixed(2))
      .join(" ")}`,
  );
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
