#!/usr/bin/env bash
# Start-up of vadu-studio without windows and its forwarding, beside vadu-api-host's start and a
# bare request on the single-instance socket in the same run:
#   api-host ready        process start to vadu-api-host's start line (its server is listening)
#   studio server start   process start to the address line of `vadu-studio server start` (a
#                         display named but no window shown: the toolkit is not needed)
#   studio first window   process start to the label "1" of `vadu-studio dev`, headless (setup
#                         step done: token made, API server bound and running, command line
#                         parsed, first window built)
#   studio window list    a whole run of `vadu-studio window list`, process start to exit
#   bare request          the bench itself sends a `window list` request line on the socket of a
#                         running first instance and reads the answer (what forwarding cannot
#                         do faster)
#   forwarded ...         a whole run of a second vadu-studio whose command line the running first
#                         instance answers: `window list`, `dev` and `dff FILE`
# Prints the median and 90th percentile of each, the ratios to api-host's start and to the bare
# request, and the load average. With a runtime folder of its own, so that no other vadu-studio on
# the machine takes the forwarded lines, and in a network and user namespace of its own when it
# can have one.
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
if [ -z "${DESKTOP_BENCH_NAMESPACE:-}" ] && unshare -rn true 2>/dev/null; then
  DESKTOP_BENCH_NAMESPACE=1 exec unshare -rn sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

exec python3 - "$bin" "$runs" "$root/e2e/fixtures/dff/bound-fields.dff" <<'EOF_PY'
import json, os, signal, socket, subprocess, sys, tempfile, time

bin_dir, runs, dff = sys.argv[1], int(sys.argv[2]), sys.argv[3]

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

def bare_request(args, runtime):
    """Seconds from connecting to the single-instance socket to the whole answer line."""
    start = time.perf_counter()
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.connect(os.path.join(runtime, "vadu-studio", "vadu_studio.sock"))
        s.sendall((json.dumps({"args": args, "cwd": "/"}) + "\n").encode())
        answer = b""
        while not answer.endswith(b"\n"):
            chunk = s.recv(4096)
            if not chunk:
                break
            answer += chunk
    took = time.perf_counter() - start
    if not json.loads(answer).get("type") == "ok":
        raise SystemExit(f"desktop_start: the bare request was answered {answer!r}")
    return took

def figures(samples):
    s = sorted(samples)
    return s[len(s) // 2], s[min(len(s) - 1, (len(s) * 9) // 10)]

with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as runtime:
    # A runtime folder of its own (mode 0700): the single-instance socket meets no other program.
    own = dict(os.environ, XDG_DATA_HOME=data, XDG_RUNTIME_DIR=runtime)
    headless = dict(own, VADU_STUDIO_HEADLESS="1")
    # A display that is named but never opened: only a window would need it.
    displayed = dict(own, VADU_STUDIO_HEADLESS="0", DISPLAY=os.environ.get("DISPLAY", ":0"))
    host = [bin_dir + "/vadu-api-host", "--log-level", "error"]
    studio = bin_dir + "/vadu-studio"
    results = {"api-host ready": [], "studio server start": [], "studio first window": [],
               "studio window list": []}
    for _ in range(runs):  # interleaved, so that all see the same machine
        results["api-host ready"].append(first_line(host, headless, signal.SIGTERM))
        results["studio server start"].append(first_line([studio, "server", "start"], displayed, signal.SIGINT))
        results["studio first window"].append(first_line([studio, "dev"], headless, signal.SIGINT))
        results["studio window list"].append(whole_run([studio, "window", "list"], headless))

    # A running first instance (headless, so that forwarded windows cost no engine) answers.
    first = subprocess.Popen([studio, "server", "start"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=headless)
    if not first.stdout.readline():
        raise SystemExit("desktop_start: the first instance did not start")
    forwarded = {"bare request": [], "forwarded window list": [], "forwarded dev": [], "forwarded dff FILE": []}
    for _ in range(runs):
        forwarded["bare request"].append(bare_request(["vadu-studio", "window", "list"], runtime))
        forwarded["forwarded window list"].append(whole_run([studio, "window", "list"], displayed))
        forwarded["forwarded dev"].append(whole_run([studio, "dev"], displayed))
        forwarded["forwarded dff FILE"].append(whole_run([studio, "dff", "--net", "127.0.0.1:1024", "--central", dff], displayed))
    first.send_signal(signal.SIGINT)
    first.wait(timeout=10)

base, _ = figures(results["api-host ready"])
bare, _ = figures(forwarded["bare request"])
print(f"{runs} runs each, load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
print(f"{'':24}{'median ms':>10}{'p90 ms':>10}{'x api-host':>12}{'x bare':>10}")
for name, samples in list(results.items()) + list(forwarded.items()):
    median, p90 = figures(samples)
    print(f"{name:24}{median * 1000:10.1f}{p90 * 1000:10.1f}{median / base:12.2f}{median / bare:10.1f}")
start, _ = figures(results["studio server start"])
print(f"server start: goal within 1.5x api-host's start, {'met' if start <= 1.5 * base else 'NOT met'} ({start / base:.2f}x)")
worst = max(figures(s)[0] for n, s in forwarded.items() if n.startswith("forwarded"))
print(f"forwarded command lines: goal answered within 30 ms, {'met' if worst <= 0.030 else 'NOT met'} "
      f"(slowest median {worst * 1000:.1f} ms)")
EOF_PY
