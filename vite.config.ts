import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";
import { firstFramePages } from "./vite.firstFrames";

// The web interface is served from the shell's embedded asset table, so every path is relative
// and the output goes into the build tree, where the asset generator picks it up.
export default defineConfig({
  base: "./",
  plugins: [react(), firstFramePages()],
  build: {
    outDir: "build/web",
    emptyOutDir: true,
    target: "es2022",
    // Assets stay separate files: the shell serves each with its own MIME type.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
    rollupOptions: {
      output: {
        // The window's first steps (asking for its configuration and texts, choosing the
        // language) run at the top of a small script of its own, loaded beside the entry: a call
        // made while a script's top level runs, whose caller's place the engine takes down (a
        // storage read, a request), has the engine read that whole top level again, which for
        // the entry took longer than the steps themselves.
        manualChunks(id) {
          if (/\/web\/(startup\.ts|i18n\/(index|detectLanguage)\.ts|frame\/console\.ts|shell\/(log|bridge|api)\.ts|ipc\.ts)$/.test(id))
            return "startup";
          return undefined;
        },
      },
    },
  },
  test: {
    environment: "happy-dom",
    include: ["web/**/*.test.{ts,tsx}"],
    setupFiles: ["web/test/setup.ts"],
    restoreMocks: true,
    // A limit only catches a hang: a shared, busy machine runs a test many times slower.
    testTimeout: 30_000,
  },
});
