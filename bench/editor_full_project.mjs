// The project editor with a full bus, in headless Chromium against the built web interface and the
// browser tests' fake shell bridge (run by bench/editor_full_project.sh after the page build):
//   add 236 modules     from the click on Add (quantity 236, typed into the add form as a user
//                       does) to the end of the first frame that shows them (the summary counts
//                       236 and the grid has rows); beside it the same measure on a minimal page
//                       whose button only changes a text
//   longest task        the longest main-thread task while the modules are added
//   slow scroll         frame intervals while the full list scrolls from top to bottom in 150
//                       steps, one a frame; beside it the frame interval of an idle page
//   fast scroll         the same with half a view a frame, as a flick of the wheel or a drag of
//                       the scroll bar moves it (each frame brings rows that were not drawn)
// Goals: added and painted within 300 ms; both scrolls with a median frame interval within 1.25
// times the idle page's.
//
//   EDITOR_BENCH_RUNS=5 bench/editor_full_project.sh
import { readFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { preview } from "vite";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const webDir = process.argv[2] ?? path.join(root, "build", "bench", "web");
const runs = Number(process.env.EDITOR_BENCH_RUNS ?? 5);
const modules = 236;
const scrollFrames = 150;

const fakeBridge = readFileSync(path.join(root, "e2e", "support", "fake-bridge.js"), "utf8");
const icon = readFileSync(path.join(root, "resources", "default_icon.png")).toString("base64");
const config = {
  mode: "velmora-configurator",
  serverAddress: "127.0.0.1:9",
  authToken: "dG9rZW4tZm9yLWJlbmNo",
  allowUnreleased: false,
  scp: null,
  vaduCon: { type: "serial", serialPort: "/dev/pts/99", baudrate: null },
  extract: false,
};
const fakeSetup = {
  config,
  files: { "/fake/resources/resources/default_icon.png": { base64: icon } },
};

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const p90 = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(s.length * 0.9))];
};

// Installed in the page: measures from the next click on `selector` to the end of the first
// frame that shows its result (the modules counted and rows in the grid, or the minimal page's text) (a message posted from that frame's animation callback runs
// once the frame has been drawn), and the longest task meanwhile.
function armPaintProbe({ selector, modules }) {
  const shown = modules
    ? () =>
        !!document.querySelector("[data-testid=module-row]") &&
        Array.from(document.querySelectorAll("[data-testid=module-counts] summary")).some((s) => s.textContent.endsWith(": " + modules))
    : () => document.getElementById("out").textContent === "clicked";
  window.__paintProbe = new Promise((resolve) => {
    const longest = { ms: 0 };
    let observer;
    try {
      observer = new PerformanceObserver((list) => {
        for (const e of list.getEntries()) longest.ms = Math.max(longest.ms, e.duration);
      });
      observer.observe({ type: "longtask" });
    } catch {
      observer = undefined;
    }
    const target = document.querySelector(selector);
    target.addEventListener(
      "click",
      (event) => {
        const start = event.timeStamp;
        const frame = () => {
          if (!shown()) return requestAnimationFrame(frame);
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            const painted = performance.now() - start;
            // Long tasks are reported after they end: give the observer one more turn.
            setTimeout(() => {
              observer?.disconnect();
              resolve({ painted, longestTask: longest.ms });
            }, 50);
          };
          channel.port2.postMessage(0);
        };
        requestAnimationFrame(frame);
      },
      { capture: true, once: true },
    );
  });
}

// Frame intervals of `frames` animation frames; with a scroller, each frame moves it one step
// further so that the whole list passes by. With `viewFraction`, a step is that part of the
// view and the frames are as many as it takes to reach the bottom.
function frameIntervals({ frames: given, scrollerSelector, viewFraction }) {
  const grid = scrollerSelector ? document.querySelector(scrollerSelector) : null;
  let scroller = grid;
  while (scroller && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
  const range = scroller ? scroller.scrollHeight - scroller.clientHeight : 0;
  const frames = scroller && viewFraction ? Math.ceil(range / (scroller.clientHeight * viewFraction)) : given;
  const step = scroller ? range / frames : 0;
  if (scroller) scroller.scrollTop = 0;
  return new Promise((resolve) => {
    const times = [];
    const frame = (t) => {
      times.push(t);
      if (times.length > frames) {
        const intervals = times.slice(1).map((x, i) => x - times[i]);
        resolve({ intervals, frames, range, scrolled: scroller ? scroller.scrollTop : 0, height: scroller ? scroller.scrollHeight : 0 });
        return;
      }
      if (scroller) scroller.scrollTop = step * times.length;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

async function settle(page) {
  // Two quiet frames: whatever the last change started (a smooth scroll, an animation) has run.
  await page.evaluate(
    () =>
      new Promise((resolve) => {
        let last = performance.now();
        let quiet = 0;
        const frame = (t) => {
          quiet = t - last < 40 ? quiet + 1 : 0;
          last = t;
          if (quiet >= 10) resolve();
          else requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      }),
  );
}

const minimalPage = `<!doctype html><html><body>
<button id="go" onclick="document.getElementById('out').textContent = 'clicked'">Go</button>
<p id="out"></p></body></html>`;

async function main() {
  const server = await preview({
    configFile: false,
    root,
    logLevel: "warn",
    build: { outDir: webDir },
    preview: { host: "127.0.0.1", port: 0, strictPort: false, open: false },
  });
  const url = server.resolvedUrls?.local?.[0];
  if (!url) throw new Error("editor_full_project: the page server has no address");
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
  const results = { painted: [], longestTask: [], minimal: [], scroll: [], fast: [], idle: [] };
  let fastSteps = "";
  try {
    const context = await browser.newContext({ locale: "en-US", viewport: { width: 1460, height: 800 } });

    // The baselines: a minimal page's paint after a click, and an idle page's frames.
    const minimal = await context.newPage();
    await minimal.setContent(minimalPage);
    for (let i = 0; i < runs; i++) {
      await minimal.evaluate(() => (document.getElementById("out").textContent = ""));
      await minimal.evaluate(armPaintProbe, { selector: "#go" });
      await minimal.click("#go");
      results.minimal.push((await minimal.evaluate(() => window.__paintProbe)).painted);
    }
    results.idle.push(...(await minimal.evaluate(frameIntervals, { frames: scrollFrames })).intervals);
    await minimal.close();

    const page = await context.newPage();
    page.setDefaultTimeout(120_000);
    await page.addInitScript({ content: `window.__FAKE_SETUP__ = ${JSON.stringify(fakeSetup)};\n${fakeBridge}` });
    await page.goto(url);
    for (let i = 0; i < runs; i++) {
      // A fresh empty project each run; from the second on, the unsaved one is discarded.
      await page.evaluate(() => window.__FAKE__.dialogAnswers.push("Discard"));
      // The start page offers it at first, then the tool bar's New project list.
      if (i > 0) await page.getByRole("toolbar").getByRole("button", { name: "New project", exact: true }).click();
      await page.getByRole("button", { name: "New empty project" }).first().click();
      await page.locator("#add-button").waitFor();
      await page.waitForFunction(() => !document.querySelector("[data-testid=module-row]"));
      await settle(page);
      await page.locator("form:has(#qty-input) button[aria-haspopup=listbox]").click();
      await page.getByRole("option").first().click();
      await page.locator("#qty-input").fill(String(modules));
      await page.evaluate(armPaintProbe, { selector: "#add-button", modules });
      await page.locator("#add-button").click();
      const { painted, longestTask } = await page.evaluate(() => window.__paintProbe);
      results.painted.push(painted);
      results.longestTask.push(longestTask);
      await settle(page);
      const scroll = await page.evaluate(frameIntervals, { frames: scrollFrames, scrollerSelector: "[data-testid=module-grid]" });
      if (scroll.height < 5000) throw new Error(`editor_full_project: the list is only ${scroll.height} px high`);
      results.scroll.push(...scroll.intervals);
      // Back at the top with every row there drawn with its inputs, then the fast scroll.
      await page.evaluate(() => (document.querySelector("[data-testid=module-grid]").parentElement.scrollTop = 0));
      await settle(page);
      await page.waitForFunction(() => !document.querySelector("[data-testid^=module-row-]"));
      const fast = await page.evaluate(frameIntervals, { scrollerSelector: "[data-testid=module-grid]", viewFraction: 0.5 });
      results.fast.push(...fast.intervals);
      fastSteps = `${fast.frames} steps over ${fast.range.toFixed(0)} px`;
      await settle(page);
    }
    await context.close();
  } finally {
    await browser.close();
    await new Promise((done) => server.httpServer.close(done));
  }

  const row = (name, samples, baseName, base) =>
    `${name.padEnd(30)}${median(samples).toFixed(1).padStart(10)}${p90(samples).toFixed(1).padStart(10)}   ${baseName.padEnd(24)}${base
      .toFixed(1)
      .padStart(8)}${(median(samples) / base).toFixed(2).padStart(9)}`;
  const idle = median(results.idle);
  const minimalPaint = median(results.minimal);
  console.log(
    `${runs} runs, ${modules} modules, ${scrollFrames} scroll frames a run; load average ${load.map((l) => l.toFixed(2)).join(" ")} on ${
      os.cpus().length
    } cores`,
  );
  console.log(
    `${"".padEnd(30)}${"median ms".padStart(10)}${"p90 ms".padStart(10)}   ${"baseline".padEnd(24)}${"ms".padStart(8)}${"ratio".padStart(9)}`,
  );
  console.log(row("add 236 modules, painted", results.painted, "minimal page's paint", minimalPaint));
  console.log(row("longest task of the add", results.longestTask, "minimal page's paint", minimalPaint));
  console.log(row("slow scroll frame interval", results.scroll, "idle page's frame", idle));
  console.log(row("fast scroll frame interval", results.fast, "idle page's frame", idle));
  console.log(`slow scroll: ${scrollFrames} steps a run; fast scroll: half a view a step, ${fastSteps}`);
  const painted = median(results.painted);
  const scroll = median(results.scroll);
  const fast = median(results.fast);
  console.log(`add 236 modules painted: goal 300 ms, ${painted <= 300 ? "met" : "NOT met"} (${painted.toFixed(0)} ms)`);
  console.log(
    `slow scroll: goal 1.25 x the idle page's frame interval, ${scroll <= 1.25 * idle ? "met" : "NOT met"} (${(scroll / idle).toFixed(2)} x)`,
  );
  console.log(
    `fast scroll: goal 1.25 x the idle page's frame interval, ${fast <= 1.25 * idle ? "met" : "NOT met"} (${(fast / idle).toFixed(2)} x)`,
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
