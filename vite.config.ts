import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// The web interface is served from the shell's embedded asset table, so every path is relative
// and the output goes into the build tree, where the asset generator picks it up.
export default defineConfig({
  base: "./",
  plugins: [react()],
  build: {
    outDir: "build/web",
    emptyOutDir: true,
    target: "es2022",
    // Assets stay separate files: the shell serves each with its own MIME type.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    restoreMocks: true,
    // A limit only catches a hang: a shared, busy machine runs a test many times slower.
    testTimeout: 30_000,
  },
});
