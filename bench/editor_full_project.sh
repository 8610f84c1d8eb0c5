#!/usr/bin/env bash
# The project editor with a full bus (236 modules) in headless Chromium: adding them through the
# add form until painted, and scrolling the full list, each beside a baseline of the same run (a
# minimal page's paint, an idle page's frame interval). See bench/editor_full_project.mjs.
#
#   bench/editor_full_project.sh
#   EDITOR_BENCH_RUNS=10 bench/editor_full_project.sh
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x /usr/bin/chromium ] || [ -n "${CHROMIUM:-}" ] || { echo "editor_full_project: no /usr/bin/chromium" >&2; exit 1; }
[ -d node_modules ] || npm ci --no-audit --no-fund
# The page as the browser tests have it (a production build), in a folder of its own.
out=build/bench/web
npx --no-install vite build --outDir "$out" --emptyOutDir --logLevel warn
exec node bench/editor_full_project.mjs "$out"
