#!/usr/bin/env bash
# Every window mode's first meaningful paint in headless Chromium, beside a minimal page served
# the same way in the same run (and a page of React alone), and the scripts each mode loads until then. See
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
# The floor for a page drawn with React: the library alone rendering one paragraph, built with the
# same settings, into a folder of the same build.
npx --no-install vite build bench/react-floor --config vite.config.ts --outDir "$PWD/$out/react-floor" --logLevel warn
exec node bench/window_paint.mjs "$out"
