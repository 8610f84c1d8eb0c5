#!/usr/bin/env bash
# The single-instance socket after a storm of half lines:
#   alone       one forwarded request (`window list`) on a new connection to the running
#               instance, connect to answer (the baseline)
#   after storm the same request sent right after 50 clients (STORM_CLIENTS) have each sent an
#               unterminated line of 1 MiB and then all closed at once, so that the instance
#               reads the 50 lines to their end together
# Prints the median of each and its ratio to the baseline. Goal: after storm under 1 s, in the
# Release build and in the sanitizer build alike.
#
#   bench/instance_half_lines.sh          (after scripts/bench has built build/release)
#   VADU_BENCH_BIN=build/bin bench/instance_half_lines.sh        (the sanitizer build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=${VADU_BENCH_BIN:-$root/build/release/bin}
runs=${STORM_BENCH_RUNS:-5}
clients=${STORM_CLIENTS:-50}

[ -x "$bin/vadu-studio" ] || { echo "instance_half_lines: $bin/vadu-studio not built" >&2; exit 1; }

exec python3 - "$bin/vadu-studio" "$runs" "$clients" <<'PY'
import os, socket, subprocess, sys, tempfile, time

studio, runs, clients = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
REQUEST = b'{"args":["vadu-studio","window","list"],"cwd":"/"}\n'
HALF = b'{"args":["vadu-studio","window","list"],"cwd":"/","pad":"' + b"x" * ((1 << 20) - 64)

def connect(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(300)
    s.connect(path)
    return s

def exchange(path):
    """Seconds from connect to the whole answer."""
    start = time.perf_counter()
    with connect(path) as s:
        s.sendall(REQUEST)
        got = b""
        while not got.endswith(b"\n"):
            chunk = s.recv(4096)
            if not chunk:
                raise SystemExit("instance_half_lines: the instance closed without an answer")
            got += chunk
    return time.perf_counter() - start

def median(samples):
    s = sorted(samples)
    return s[len(s) // 2]

with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as run_dir:
    env = dict(os.environ, XDG_DATA_HOME=data, XDG_RUNTIME_DIR=run_dir, VADU_STUDIO_HEADLESS="1")
    p = subprocess.Popen([studio, "dev"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    path = os.path.join(run_dir, "vadu-studio", "vadu_studio.sock")
    try:
        if p.stdout.readline().strip() != b"1":
            raise SystemExit("instance_half_lines: the instance did not open its window")
        alone, after = [], []
        for _ in range(runs):
            alone.append(exchange(path))
            storm = [connect(path) for _ in range(clients)]
            for s in storm:
                s.sendall(HALF)
            for s in storm:
                s.close()
            after.append(exchange(path))
    finally:
        p.kill()
        p.wait()

base = median(alone)
print(f"{runs} runs each, {clients} half lines of {len(HALF)} bytes, load average {os.getloadavg()[0]:.1f}")
print(f"{'':22}{'median ms':>10}{'max ms':>10}{'x alone':>10}")
for name, samples in (("alone", alone), ("after storm", after)):
    print(f"{name:22}{median(samples) * 1000:10.1f}{max(samples) * 1000:10.1f}{median(samples) / base:10.1f}")
PY
