#!/usr/bin/env bash
# vadu-studio with real windows (GTK and the web engine), on the display it is given or on an
# Xvfb screen of its own:
#   headless first window   process start to the label "1" of `vadu-studio dev` without a display
#                           (the program without the engine)
#   minimal view mapped     process start to the window of minimal-view on screen (the engine's
#                           floor: one window, one view, a small page, the same engine settings)
#   first window mapped     process start to the developer window on screen (its page loaded,
#                           the window mapped: the control channel's "window-mapped")
#   second window mapped    a second `vadu-studio dev` (forwarded to the first, a second after
#                           its window came) to the second window on screen; goal: at most half
#                           the first window's time
#   memory                  resident memory of minimal-view, and of vadu-studio with one
#                           developer window and with five, once the pages have settled (and of
#                           the headless program with one window): the program's own process
#                           (RSS) and the whole process tree with the engine's web and network
#                           processes (PSS, so that shared pages count once); goal: one window
#                           within 1.1x minimal-view's tree; vadu-studio's trees also without
#                           the spare page process (the page process made ahead for the next
#                           window once a page has loaded, the youngest page process: the price
#                           of fast later windows), measured once that process has been ended
#                           (the program then makes none until the next window's page loads).
#                           The spare's own PSS is not its price: it holds a share of every page
#                           it has in common with the other processes, which they carry without
#                           it. Beside minimal-view's own page, the same program showing a page
#                           of React alone rendering one paragraph (bench/react-floor, its
#                           script written into the page): the floor of any page drawn with React.
# Goals: first window mapped under 500 ms; under 150 MB with one window.
#
# A desktop session has a session bus; without one (a bare Xvfb) the toolkit and the engine try
# to start one on their way to the first window, three times, each a program run that fails.
# So the program gets a session bus of its own when none is given; WINDOW_BENCH_SESSION_BUS=0
# measures without one.
#
#   bench/window_start.sh                (after scripts/bench has built build/release)
#   WINDOW_BENCH_RUNS=20 bench/window_start.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=${VADU_BENCH_BIN:-$root/build/release/bin}
runs=${WINDOW_BENCH_RUNS:-10}

minimal=${VADU_BENCH_MINIMAL:-$root/build/release/bin/minimal-view}

[ -x "$bin/vadu-studio" ] || { echo "window_start: $bin/vadu-studio not built" >&2; exit 1; }
[ -x "$minimal" ] || { echo "window_start: $minimal not built" >&2; exit 1; }
# The page of React alone, built once (before the namespace and display below, which run this
# script again).
if [ -z "${WINDOW_BENCH_REACT_PAGE+set}" ]; then
  export WINDOW_BENCH_REACT_PAGE=
  react_out=$root/build/bench/react-floor-view
  if [ -d node_modules ] &&
    npx --no-install vite build bench/react-floor --config vite.config.ts --outDir "$react_out" --emptyOutDir --logLevel warn >&2 &&
    node -e '
      const fs = require("fs"), dir = process.argv[1];
      const html = fs.readFileSync(dir + "/index.html", "utf8");
      const page = html.replace(/<script type="module"[^>]*src="\.?\/?([^"]+)"[^>]*><\/script>/,
        (_, src) => `<script type="module">${fs.readFileSync(dir + "/" + src, "utf8")}</script>`);
      if (page === html) throw new Error("the React page names no script");
      fs.writeFileSync(dir + "/inline.html", page);' "$react_out"; then
    WINDOW_BENCH_REACT_PAGE=$react_out/inline.html
  else
    echo "window_start: no page of React alone; its row is left out" >&2
  fi
fi
# A network and user namespace of its own when it can have one (the display server too), so
# that no other vadu-studio on the machine takes the forwarded command lines.
if [ -z "${WINDOW_BENCH_NAMESPACE:-}" ] && [ -z "${DISPLAY:-}" ] && unshare -rn true 2>/dev/null; then
  WINDOW_BENCH_NAMESPACE=1 exec unshare -rn sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
if [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "window_start: no display and no xvfb-run" >&2; exit 1; }
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

exec python3 - "$bin/vadu-studio" "$runs" "$minimal" "$WINDOW_BENCH_REACT_PAGE" <<'EOF'
import atexit, json, os, signal, socket, subprocess, sys, tempfile, time

studio, runs, minimal, react_page = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]

bus = None
if not os.environ.get("DBUS_SESSION_BUS_ADDRESS") and os.environ.get("WINDOW_BENCH_SESSION_BUS", "1") != "0":
    try:
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        atexit.register(lambda: (bus.terminate(), bus.wait()))
        address = bus.stdout.readline().strip()
        if address:
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
    except OSError:
        pass  # no dbus-daemon: measured without a session bus

def start(data, headless):
    """vadu-studio dev with a control channel; (process, channel, start time)."""
    ours, theirs = socket.socketpair()
    env = dict(os.environ, XDG_DATA_HOME=data, VADU_STUDIO_HEADLESS="1" if headless else "0",
               VADU_STUDIO_HEADLESS_CONTROL_FD=str(theirs.fileno()))
    begin = time.perf_counter()
    p = subprocess.Popen([studio, "dev"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                         pass_fds=(theirs.fileno(),))
    theirs.close()
    return p, ours.makefile("r"), begin

def events(channel, name, count=1, begin=None, phases=None):
    """Waits for `count` control lines of the event `name`; with `phases`, notes when each
    earlier event of the first window arrived (seconds after `begin`)."""
    seen = 0
    for line in channel:
        event = json.loads(line)
        if phases is not None:
            phase = event.get("event") + (":" + event["phase"] if "phase" in event else "")
            phases.setdefault(phase, time.perf_counter() - begin)
        if event.get("event") == name:
            seen += 1
            if seen == count:
                return
    raise SystemExit(f"window_start: the program ended before {count} '{name}'; is another vadu-studio running?")

def stop(p):
    p.send_signal(signal.SIGINT)
    try:
        p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()

def first_window(data, headless, phases=None, second=None):
    """Seconds to the first window; with `second` (a list), also appends the seconds from a
    forwarded `vadu-studio dev`, a second after the first window came, to its window on screen."""
    p, channel, begin = start(data, headless)
    if headless:
        line = p.stdout.readline()
        took = time.perf_counter() - begin
        if line.strip() != b"1":
            raise SystemExit(f"window_start: no label from the headless program ({line!r}); is another vadu-studio running?")
    else:
        events(channel, "window-mapped", begin=begin, phases=phases)
        took = time.perf_counter() - begin
        if second is not None:
            time.sleep(1)
            env = dict(os.environ, XDG_DATA_HOME=data, VADU_STUDIO_HEADLESS="0")
            at = time.perf_counter()
            subprocess.run([studio, "dev"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            events(channel, "window-mapped")
            second.append(time.perf_counter() - at)
    stop(p)
    return took

def start_minimal(data, page=None):
    """minimal-view, with its own page or the page file given; (process, start time)."""
    begin = time.perf_counter()
    p = subprocess.Popen([minimal, data] + ([page] if page else []), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if p.stdout.readline().strip() != b"mapped":
        raise SystemExit("window_start: minimal-view did not map its window")
    return p, begin

def minimal_window(data):
    p, begin = start_minimal(data)
    took = time.perf_counter() - begin
    stop(p)
    return took

def processes():
    """pid -> (parent, name, start time) of every process."""
    found = {}
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open(f"/proc/{d}/stat") as f:
                    stat = f.read()
                name, rest = stat[stat.index("(") + 1:stat.rindex(")")], stat.rsplit(")", 1)[1].split()
                found[int(d)] = (int(rest[1]), name, int(rest[19]))
            except (OSError, ValueError):
                pass
    return found

def tree(pid, table=None):
    """The process and all its descendants."""
    table = processes() if table is None else table
    found, todo = [pid], [pid]
    while todo:
        parent = todo.pop()
        children = [c for c, (pp, _, _) in table.items() if pp == parent]
        found += children
        todo += children
    return found

def page_processes(pid):
    """The engine's page processes in the tree of `pid`, the oldest first."""
    table = processes()
    pages = [p for p in tree(pid, table) if table[p][1].startswith("WebKitWebProces")]
    return sorted(pages, key=lambda p: (table[p][2], p))

def with_spare(pid, windows):
    """Waits (up to a minute) for the spare page process beside the windows' own; its pid."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        pages = page_processes(pid)
        if len(pages) > windows:
            return pages[-1]
        time.sleep(0.05)
    raise SystemExit(f"window_start: no spare page process beside {windows} window(s)")

def kib(pid, path, key):
    try:
        with open(f"/proc/{pid}/{path}") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0

def memory(pid, spare=None):
    """(RSS of the program's own process, PSS of its process tree, processes, PSS of the spare
    page process) in MiB."""
    procs = tree(pid)
    return (kib(pid, "status", "VmRSS") / 1024, sum(kib(p, "smaps_rollup", "Pss") for p in procs) / 1024, len(procs),
            kib(spare, "smaps_rollup", "Pss") / 1024 if spare else 0.0)

def without_spare(pid, spare):
    """memory() of the tree once its spare page process has been ended and is gone from it."""
    os.kill(spare, signal.SIGKILL)
    deadline = time.monotonic() + 60
    while spare in tree(pid):
        if time.monotonic() > deadline:
            raise SystemExit("window_start: the spare page process did not end")
        time.sleep(0.05)
    time.sleep(2)
    return memory(pid)

def figures(samples):
    s = sorted(samples)
    return s[len(s) // 2], s[min(len(s) - 1, (len(s) * 9) // 10)]

# The engine's own processes may still write into the data folder as the program ends.
with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as data:
    minimal_data = os.path.join(data, "minimal-view")
    results = {"headless first window": [], "minimal view mapped": [], "first window mapped": [],
               "second window mapped": []}
    phases = {}  # event -> the times of all runs
    first_window(data, False)  # warms the file cache and the engine's caches
    minimal_window(minimal_data)
    for _ in range(runs):  # interleaved, so that all see the same machine
        results["headless first window"].append(first_window(data, True))
        results["minimal view mapped"].append(minimal_window(minimal_data))
        run = {}
        results["first window mapped"].append(first_window(data, False, run, results["second window mapped"]))
        for name, at in run.items():
            phases.setdefault(name, []).append(at)

    # The program without the engine, for the memory figures.
    p, channel, _ = start(data, True)
    p.stdout.readline()
    time.sleep(1)
    headless = memory(p.pid)
    stop(p)

    p, _ = start_minimal(minimal_data)
    time.sleep(2)
    floor = memory(p.pid)
    stop(p)

    react = None
    if react_page:
        p, _ = start_minimal(os.path.join(data, "react-view"), react_page)
        time.sleep(2)
        react = memory(p.pid)
        stop(p)

    p, channel, _ = start(data, False)
    events(channel, "window-mapped")
    spare = with_spare(p.pid, 1)
    time.sleep(2)
    one = memory(p.pid, spare)
    one_alone = without_spare(p.pid, spare)
    env = dict(os.environ, XDG_DATA_HOME=data, VADU_STUDIO_HEADLESS="0")
    for _ in range(4):  # forwarded to the running program
        subprocess.run([studio, "dev"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    events(channel, "window-mapped", 4)
    spare = with_spare(p.pid, 5)
    time.sleep(2)
    five = memory(p.pid, spare)
    five_alone = without_spare(p.pid, spare)
    stop(p)

base, _ = figures(results["headless first window"])
floor_time, _ = figures(results["minimal view mapped"])
first_time, _ = figures(results["first window mapped"])
print(f"{runs} runs each, display {os.environ.get('DISPLAY')}, "
      f"{'a session bus' if os.environ.get('DBUS_SESSION_BUS_ADDRESS') else 'no session bus'}, "
      f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
print(f"{'':24}{'median ms':>10}{'p90 ms':>10}{'x headless':>12}{'x minimal':>11}{'x first':>9}")
for name, samples in results.items():
    median, p90 = figures(samples)
    print(f"{name:24}{median * 1000:10.1f}{p90 * 1000:10.1f}{median / base:12.2f}{median / floor_time:11.2f}"
          f"{median / first_time:9.2f}")
print(f"first window mapped: goal 500 ms, {'met' if first_time < 0.5 else 'NOT met'}")
second_time, _ = figures(results["second window mapped"])
print(f"second window mapped: goal at most half the first's, {'met' if second_time <= first_time / 2 else 'NOT met'} "
      f"({second_time / first_time:.2f}x)")
print("  on the way (median ms after the start):",
      ", ".join(f"{name} {figures(at)[0] * 1000:.0f}" for name, at in sorted(phases.items(), key=lambda p: figures(p[1])[0])))
print(f"{'':24}{'own RSS MiB':>12}{'tree PSS MiB':>14}{'processes':>11}{'x minimal':>11}"
      f"{'spare PSS':>11}{'spare ended':>13}{'x minimal':>11}")
rows = [("minimal view", floor, None)] + ([("minimal view, React", react, None)] if react else [])
rows += [("headless, one window", headless, None), ("one window", one, one_alone), ("five windows", five, five_alone)]
for name, (rss, pss, n, spare), alone in rows:
    print(f"{name:24}{rss:12.1f}{pss:14.1f}{n:11d}{pss / floor[1]:11.2f}"
          + (f"{spare:11.1f}{alone[1]:13.1f}{alone[1] / floor[1]:11.2f}" if alone else ""))
print(f"each window after the first: tree PSS {(five[1] - one[1]) / 4:.1f} MiB; "
      f"the spare page process: {one[1] - one_alone[1]:.1f} MiB beside one window, {five[1] - five_alone[1]:.1f} beside five")
print(f"one window: goal within 1.1x minimal-view's tree PSS, {'met' if one[1] <= 1.1 * floor[1] else 'NOT met'} "
      f"({one[1] / floor[1]:.2f}x; without the spare page process {one_alone[1] / floor[1]:.2f}x"
      + (f"; a page of React alone {react[1] / floor[1]:.2f}x" if react else "") + ")")
print(f"one window: goal 150 MB, {'met' if one[1] * 1.048576 < 150 else 'NOT met'} (tree PSS {one[1] * 1.048576:.0f} MB)")
EOF
