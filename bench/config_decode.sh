#!/usr/bin/env bash
# Configuration image decoding in the web interface's code, on Node.js (bench/config_decode.ts,
# bundled with the project's esbuild): hostile and well-formed images of 16,384 words against a
# plain loop over the same words. Needs node_modules (npm ci).
#
#   bench/config_decode.sh
#   CONFIG_BENCH_RUNS=200 bench/config_decode.sh
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x node_modules/.bin/esbuild ] || { echo "config_decode: node_modules/.bin/esbuild missing (npm ci)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
node_modules/.bin/esbuild bench/config_decode.ts --bundle --platform=node --format=esm --target=node20 \
  --log-level=warning --outfile="$out/config_decode.mjs"
node --expose-gc "$out/config_decode.mjs"
