#!/usr/bin/env bash
# Every window mode's first meaningful paint in headless Chromium, beside a minimal page served
# the same way in the same run, and the scripts each mode loads until then. See
# bench/window_paint.mjs.
#
#   bench/window_paint.sh
#   WINDOW_PAINT_RUNS=20 bench/window_paint.sh
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x /usr/bin/chromium ] || [ -n "${CHROMIUM:-}" ] || { echo "window_paint: no /usr/bin/chromium" >&2; exit 1; }
[ -d node_modules ] || npm ci --no-audit --no-fund
# The page as the windows have it (a production build), in a folder of its own.
out=build/bench/window-web
npx --no-install vite build --outDir "$out" --emptyOutDir --logLevel warn
exec node bench/window_paint.mjs "$out"
