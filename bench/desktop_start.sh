#!/usr/bin/env bash
# Start-up of vadu-studio, headless, beside vadu-api-host's start in the same run:
#   api-host ready      process start to vadu-api-host's start line (its server is listening)
#   studio first window process start to the label "1" of `vadu-studio dev` (setup step done:
#                       token made, API server bound and running, command line parsed, first
#                       window built)
#   studio window list  a whole run of `vadu-studio window list`, process start to exit
# Prints the median and 90th percentile of each and the ratios to the api-host figure.
#
#   bench/desktop_start.sh               (after scripts/bench has built build/release)
#   DESKTOP_BENCH_RUNS=50 bench/desktop_start.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=${VADU_BENCH_BIN:-$root/build/release/bin}
runs=${DESKTOP_BENCH_RUNS:-30}

for b in vadu-api-host vadu-studio; do
  [ -x "$bin/$b" ] || { echo "desktop_start: $bin/$b not built" >&2; exit 1; }
done
command -v python3 >/dev/null || { echo "desktop_start: python3 is missing" >&2; exit 1; }

exec python3 - "$bin" "$runs" <<'EOF'
import os, signal, subprocess, sys, tempfile, time

bin_dir, runs = sys.argv[1], int(sys.argv[2])

def first_line(args, env, stop):
    """Seconds from the spawn to the first stdout line; the process is then stopped with `stop`."""
    start = time.perf_counter()
    p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    line = p.stdout.readline()
    took = time.perf_counter() - start
    if not line:
        raise SystemExit(f"desktop_start: no start line from {args}")
    p.send_signal(stop)
    if p.wait(timeout=10) != 0:
        raise SystemExit(f"desktop_start: {args} ended with {p.returncode}")
    return took

def whole_run(args, env):
    start = time.perf_counter()
    p = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    took = time.perf_counter() - start
    if p.returncode != 0:
        raise SystemExit(f"desktop_start: {args} ended with {p.returncode}")
    return took

def figures(samples):
    s = sorted(samples)
    return s[len(s) // 2], s[min(len(s) - 1, (len(s) * 9) // 10)]

with tempfile.TemporaryDirectory() as data:
    env = dict(os.environ, XDG_DATA_HOME=data, VADU_STUDIO_HEADLESS="1")
    host = [bin_dir + "/vadu-api-host", "--log-level", "error"]
    studio = bin_dir + "/vadu-studio"
    results = {"api-host ready": [], "studio first window": [], "studio window list": []}
    for _ in range(runs):  # interleaved, so that both see the same machine
        results["api-host ready"].append(first_line(host, env, signal.SIGTERM))
        results["studio first window"].append(first_line([studio, "dev"], env, signal.SIGINT))
        results["studio window list"].append(whole_run([studio, "window", "list"], env))

base, _ = figures(results["api-host ready"])
print(f"{runs} runs each")
print(f"{'':22}{'median ms':>10}{'p90 ms':>10}{'x api-host':>12}")
for name, samples in results.items():
    median, p90 = figures(samples)
    print(f"{name:22}{median * 1000:10.1f}{p90 * 1000:10.1f}{median / base:12.2f}")
EOF
