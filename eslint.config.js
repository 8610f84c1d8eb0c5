// Lint profile of the web interface and its browser tests: the recommended rules of ESLint and
// typescript-eslint, and the rules of hooks.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/", "build/", "node_modules/", "web/ipc.ts"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["web/**/*.{ts,tsx}", "e2e/**/*.{ts,js}"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrorsIgnorePattern: "^_" }],
    },
  },
  // Browser tests reach into the page's own globals, which have no types on this side.
  { files: ["e2e/**/*.{ts,js}"], rules: { "@typescript-eslint/no-explicit-any": "off" } },
  // Outside the test pages, no React: a Playwright fixture hands its value on through `use`.
  { files: ["e2e/**/*.ts", "playwright.config.ts"], ignores: ["e2e/pages/**"], rules: { "react-hooks/rules-of-hooks": "off" } },
);
