import { defineConfig } from "vitest/config";

// Browser tests: one Chromium process for the whole run (started in the global setup), one page
// per test, the built web interface served from 127.0.0.1.
export default defineConfig({
  test: {
    root: ".",
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    globalSetup: ["e2e/support/global-setup.ts"],
    testTimeout: 30_000,
    // A loaded two-core machine may take more than a second for a page to settle; a poll still
    // ends as soon as its condition holds.
    expect: { poll: { timeout: 5_000 } },
    hookTimeout: 60_000,
    pool: "threads",
    poolOptions: { threads: { maxThreads: 2, minThreads: 1 } },
  },
});
