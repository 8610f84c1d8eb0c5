#!/usr/bin/env bash
# The CLI server's answer to its own user while another user floods it with connections:
#   alone       connect, greeting, `window list`, answer line: the time of one such exchange
#               with no other connection (the baseline)
#   behind N    the same exchange started right after another user (uid 65534) has opened N
#               connections to the server (CLI_BENCH_FOREIGN, 3000 by default), which the server
#               must tell apart from its own user's and close
# Prints the median of each and its ratio to the baseline. Goal: behind 3,000 under 1 s.
# Acting as another user needs root; without it the script says so and ends.
#
#   bench/cli_foreign_connections.sh      (after scripts/bench has built build/release)
#   VADU_BENCH_BIN=build/bin bench/cli_foreign_connections.sh    (the sanitizer build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=${VADU_BENCH_BIN:-$root/build/release/bin}
runs=${CLI_BENCH_RUNS:-7}
foreign=${CLI_BENCH_FOREIGN:-3000}

[ -x "$bin/vadu-studio" ] || { echo "cli_foreign_connections: $bin/vadu-studio not built" >&2; exit 1; }
if [ "$(id -u)" != 0 ]; then
  echo "cli_foreign_connections: needs root to act as another user; skipped"
  exit 0
fi

exec python3 - "$bin/vadu-studio" "$runs" "$foreign" <<'PY'
import json, os, resource, socket, subprocess, sys, tempfile, time

studio, runs, foreign = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
GREETING = b"VADU-STUDIO-CLI1\n"
NOBODY = 65534

def exchange(port):
    """Seconds from connect to the answer line of `window list`."""
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port), timeout=120) as s:
        s.sendall(GREETING + b"window list\n")
        got = b""
        while not got.endswith(b"\n"):
            chunk = s.recv(4096)
            if not chunk:
                raise SystemExit("cli_foreign_connections: the server closed without an answer")
            got += chunk
    return time.perf_counter() - start

def flood(port, count):
    """A child of uid 65534 that opens `count` connections and holds them until told to go.
    Returns (pid, the pipe to tell it, the pipe it reports readiness on)."""
    ready_r, ready_w = os.pipe()
    go_r, go_w = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(ready_r)
            os.close(go_w)
            resource.setrlimit(resource.RLIMIT_NOFILE, (count + 64, count + 64))
            os.setresgid(NOBODY, NOBODY, NOBODY)
            os.setresuid(NOBODY, NOBODY, NOBODY)
            held = [socket.create_connection(("127.0.0.1", port), timeout=60) for _ in range(count)]
            os.write(ready_w, b"r")
            os.read(go_r, 1)
            for s in held:
                s.close()
            os._exit(0)
        except BaseException as e:
            print(f"cli_foreign_connections: flood failed: {e}", file=sys.stderr)
            os._exit(1)
    os.close(ready_w)
    os.close(go_r)
    return pid, go_w, ready_r

def median(samples):
    s = sorted(samples)
    return s[len(s) // 2]

with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as run_dir:
    env = dict(os.environ, XDG_DATA_HOME=data, XDG_RUNTIME_DIR=run_dir, VADU_STUDIO_HEADLESS="1")
    p = subprocess.Popen([studio, "server", "start"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    try:
        port = int(json.loads(p.stdout.readline())["cli_server"].rsplit(":", 1)[1])
        # A client of our own holds the server up between the exchanges.
        keeper = socket.create_connection(("127.0.0.1", port))
        keeper.sendall(GREETING)
        alone, behind = [], []
        for _ in range(runs):  # interleaved, so that both see the same machine
            alone.append(exchange(port))
            pid, go, ready = flood(port, foreign)
            if os.read(ready, 1) != b"r":
                raise SystemExit("cli_foreign_connections: the other user's connections were not made")
            behind.append(exchange(port))
            os.write(go, b"g")
            os.waitpid(pid, 0)
            os.close(go)
            os.close(ready)
        keeper.close()
    finally:
        p.kill()
        p.wait()

base = median(alone)
print(f"{runs} runs each, {foreign} connections of another user, load average {os.getloadavg()[0]:.1f}")
print(f"{'':22}{'median ms':>10}{'max ms':>10}{'x alone':>10}")
for name, samples in ((f"alone", alone), (f"behind {foreign}", behind)):
    print(f"{name:22}{median(samples) * 1000:10.1f}{max(samples) * 1000:10.1f}{median(samples) / base:10.1f}")
PY
