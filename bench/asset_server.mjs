// The page's files served the way the shell's page scheme serves them to a window: every file of
// the build held in memory, each sent whole with its MIME type and "nosniff", no compression and
// no cache headers. It runs in a worker thread of its own, so that the benchmark's browser
// driver, busy on the main thread, does not hold up its answers.
//
//   const server = await startAssetServer(dir);   // server.url, server.close()
import { readdirSync, readFileSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { Worker, isMainThread, parentPort, workerData } from "node:worker_threads";

// As the shell's table of page file types.
const types = {
  html: "text/html; charset=utf-8",
  js: "text/javascript; charset=utf-8",
  mjs: "text/javascript; charset=utf-8",
  css: "text/css; charset=utf-8",
  json: "application/json",
  map: "application/json",
  svg: "image/svg+xml",
  png: "image/png",
  ico: "image/x-icon",
  woff: "font/woff",
  woff2: "font/woff2",
  ttf: "font/ttf",
};

function files(dir, prefix = "") {
  const out = new Map();
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const name = `${prefix}/${entry.name}`;
    if (entry.isDirectory()) for (const [k, v] of files(path.join(dir, entry.name), name)) out.set(k, v);
    else out.set(name, readFileSync(path.join(dir, entry.name)));
  }
  return out;
}

function serve(dir) {
  const table = files(dir);
  const server = http.createServer((req, res) => {
    let name = decodeURIComponent(new URL(req.url, "http://page").pathname);
    if (name.endsWith("/")) name += "index.html";
    const body = table.get(name);
    if (!body) {
      res.writeHead(404).end();
      return;
    }
    const ext = name.slice(name.lastIndexOf(".") + 1).toLowerCase();
    res.writeHead(200, {
      "Content-Type": types[ext] ?? "application/octet-stream",
      "Content-Length": body.length,
      "X-Content-Type-Options": "nosniff",
    });
    res.end(body);
  });
  server.keepAliveTimeout = 60_000;
  server.listen(0, "127.0.0.1", () => parentPort.postMessage({ port: server.address().port }));
  parentPort.on("message", () => server.close(() => process.exit(0)));
}

/** Starts the server on a free loopback port for the files under `dir` (read once, at the start). */
export function startAssetServer(dir) {
  const worker = new Worker(new URL(import.meta.url), { workerData: { dir } });
  return new Promise((resolve, reject) => {
    worker.once("error", reject);
    worker.once("message", ({ port }) =>
      resolve({
        url: `http://127.0.0.1:${port}/`,
        close: () =>
          new Promise((done) => {
            worker.once("exit", done);
            worker.postMessage("close");
          }),
      }),
    );
  });
}

if (!isMainThread && workerData?.dir) serve(workerData.dir);
