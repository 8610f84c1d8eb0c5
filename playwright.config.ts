import { availableParallelism } from "node:os";

import { defineConfig } from "@playwright/test";

import { browserPath } from "./e2e/support/browser";

// The browser tests: the built web interface (build/web, from "npm run build") in Debian's
// headless Chromium, against a fake shell bridge; the tests that reach the bus start the real
// local server (build/bin/vadu-api-host, or the one VADU_API_HOST names) and the bus simulator
// per worker.
//
//   npm run e2e                                    the whole suite
//   npx playwright test e2e/editor.e2e.ts         one file
//   npx playwright test e2e/editor.e2e.ts -g Undo one test by its title
//   npx playwright test --trace on ...             with a trace per test (npx playwright show-trace)
//
// The list reporter prints each test as it ends and, for a failure, the assertion with its call
// log, the page errors and the lines that the server and the simulator wrote during the test.
// Per test, build/e2e-results/<test>/ keeps a failure's screenshot and the server's and the
// simulator's whole logs; build/e2e-artifacts/ keeps what a run shows on purpose (the components
// page's screenshot). Write tests with the fixtures of e2e/support/fixtures.ts.
//
// A test waits for the state it names (web-first assertions, expect.poll): the machine may be
// loaded. The time limits below only catch a hang; a flaky test is a fault to mend, so there are
// no retries.
export default defineConfig({
  testDir: "e2e",
  testMatch: "*.e2e.ts",
  globalSetup: "./e2e/support/global-setup.ts",
  outputDir: "build/e2e-results",
  // The machine may have two cores; the server and the simulator of a worker take their share:
  // a worker per two cores (of those this process may use), two at least and four at most.
  workers: Math.min(4, Math.max(2, Math.floor(availableParallelism() / 2))),
  fullyParallel: false,
  retries: 0,
  forbidOnly: !!process.env.CI,
  // A test of some 30 s on a quiet machine took over 3 min on a shared one whose cores were all
  // taken many times over: the limits are far above that.
  timeout: 600_000,
  expect: { timeout: 60_000 },
  reporter: [["list"]],
  use: {
    browserName: "chromium",
    headless: true,
    viewport: { width: 1460, height: 800 },
    locale: "en-US",
    actionTimeout: 60_000,
    navigationTimeout: 60_000,
    screenshot: "only-on-failure",
    // Debian's browser (e2e/support/browser.ts); nothing is downloaded. The pages only ever talk
    // to loopback.
    launchOptions: {
      executablePath: browserPath,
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
    },
  },
});
