#!/usr/bin/env bash
# Cached module-parameter reads through vadu-api-host over a simulated gateway, measured with
# wrk on loopback, beside a minimal Beast server answering a constant JSON body in the same run.
# The two are measured alternately at each connection count; prints requests per second and
# p99 latency of both and their ratio, the CPU time each server spent per answered request
# (the host's against the baseline's), then the project's throughput at the highest count
# against the one at 32. A last row reads a different parameter each time (each read a bus
# exchange with the simulator): there the bus is the limit, whatever the connection count, and
# the CPU time of the simulator and of the host during those runs shows it.
#
#   bench/http_throughput.sh            (after scripts/bench has built build/release)
#   HTTP_BENCH_SECONDS=5 HTTP_BENCH_CONNECTIONS="16 32" bench/http_throughput.sh
#   HTTP_BENCH_LOG_LEVEL=info bench/http_throughput.sh   (the host writes its access log)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=${VADU_BENCH_BIN:-$root/build/release/bin}
seconds=${HTTP_BENCH_SECONDS:-5}
connection_counts=${HTTP_BENCH_CONNECTIONS:-1 16 32 256 1000}
threads=${HTTP_BENCH_THREADS:-4}
log_level=${HTTP_BENCH_LOG_LEVEL:-warn}

for tool in wrk curl python3; do
  command -v "$tool" >/dev/null || { echo "http_throughput: $tool is missing (scripts/deps installs it)" >&2; exit 1; }
done
for b in vadu-api-host bench_http_baseline; do
  [ -x "$bin/$b" ] || { echo "http_throughput: $bin/$b not built" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# first_line <file>: waits up to 10 s for the first line of a child's stdout.
first_line() {
  for _ in $(seq 100); do
    if [ -s "$1" ] && [ "$(wc -l <"$1")" -ge 1 ]; then head -n1 "$1"; return 0; fi
    sleep 0.1
  done
  echo "http_throughput: no start line in $1" >&2
  return 1
}

mkfifo "$work/sim.in" "$work/base.in"
exec 3<>"$work/sim.in" 4<>"$work/base.in"   # held open: EOF on stdin ends these children

"$root/tools/vadu-sim/vadu-sim" --gateway \
  --config-json '{"modules":[{"addr":"00:05","model":"DMA","ram":{"5":4660}}]}' \
  <"$work/sim.in" >"$work/sim.out" 2>"$work/sim.err" &
pids+=($!)
gateway=$(first_line "$work/sim.out" | python3 -c 'import json,sys; print(json.load(sys.stdin)["gateway"])')

ulimit -n 4096 2>/dev/null || true
"$bin/vadu-api-host" --log-level "$log_level" >"$work/host.out" 2>"$work/host.err" &
pids+=($!)
host_line=$(first_line "$work/host.out")
token=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["auth_token"])' "$host_line")
server=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["vadu_server"])' "$host_line")

"$bin/bench_http_baseline" --serve-constant <"$work/base.in" >"$work/base.out" 2>"$work/base.err" &
pids+=($!)
base_port=$(first_line "$work/base.out")

url="http://$server/net/$gateway/units/00:05/ram/param/5"
reply=$(curl -s -H "Authorization: Bearer $token" "$url")
if [ "$reply" != '{"data":4660}' ]; then
  echo "http_throughput: unexpected reply from vadu-api-host: $reply" >&2
  exit 1
fi

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
tick=$(getconf CLK_TCK)

# measure <name> <connections> <url> [wrk arguments]: prints "<req/s> <p99>" and keeps wrk's output.
measure() {
  local name=$1 conns=$2 target=$3; shift 3
  local t=$threads
  [ "$conns" -lt "$t" ] && t=$conns
  wrk -t"$t" -c"$conns" -d"${seconds}s" --latency "$@" "$target" >"$work/$name.wrk"
  local rps p99 errors
  rps=$(awk '/^Requests\/sec:/ {print $2}' "$work/$name.wrk")
  p99=$(awk '$1 == "99%" {print $2}' "$work/$name.wrk")
  errors=$(awk '/Non-2xx or 3xx responses:/ {print $5}' "$work/$name.wrk")
  if [ -n "$errors" ]; then echo "http_throughput: $name had $errors non-2xx answers" >&2; fi
  timeouts=$(awk '/Socket errors:/ {print $0}' "$work/$name.wrk")
  if [ -n "$timeouts" ]; then echo "http_throughput: $name: $timeouts" >&2; fi
  echo "$rps $p99"
}

ratio() { python3 -c "import sys; print(f'{float(sys.argv[1]) / float(sys.argv[2]):.3f}')" "$1" "$2"; }

echo "wrk: up to $threads threads, ${seconds}s per run, loopback, $(nproc) cores, host log level $log_level"
echo "cached module parameter read (vadu-api-host) / constant JSON (minimal Beast server):"
# cpu_per_request <ticks> <wrk output>: microseconds of CPU per answered request.
cpu_per_request() {
  local answered
  answered=$(awk '/requests in/ {print $1}' "$2")
  python3 -c "import sys; print(f'{int(sys.argv[1]) * 1e6 / int(sys.argv[2]) / max(int(sys.argv[3]), 1):.1f}')" \
    "$1" "$tick" "$answered"
}
sim_pid=${pids[0]}
host_pid=${pids[1]}
base_pid=${pids[2]}
echo "  (CPU: microseconds of the server process's CPU time per answered request, vadu-api-host / baseline)"
declare -A host_at
for c in $connection_counts; do
  before=$(cpu_ticks "$host_pid")
  read -r host_rps host_p99 < <(measure host "$c" "$url" -H "Authorization: Bearer $token")
  host_cpu=$(cpu_per_request $(( $(cpu_ticks "$host_pid") - before )) "$work/host.wrk")
  before=$(cpu_ticks "$base_pid")
  read -r base_rps base_p99 < <(measure baseline "$c" "http://127.0.0.1:$base_port/net/$gateway/units/00:05/ram/param/5")
  base_cpu=$(cpu_per_request $(( $(cpu_ticks "$base_pid") - before )) "$work/baseline.wrk")
  host_at[$c]=$host_rps
  printf '  %4s conn: %10s / %10s req/s   ratio %s   p99 %s / %s   CPU %s / %s us, ratio %s\n' "$c" "$host_rps" \
    "$base_rps" "$(ratio "$host_rps" "$base_rps")" "$host_p99" "$base_p99" "$host_cpu" "$base_cpu" \
    "$(ratio "$host_cpu" "$base_cpu")"
done
echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
last=${connection_counts##* }
if [ -n "${host_at[32]:-}" ] && [ "$last" != 32 ]; then
  echo "  vadu-api-host at $last connections / at 32: $(ratio "${host_at[$last]}" "${host_at[32]}")"
fi

# Uncached: every request asks another parameter (each wrk thread walks its own quarter of
# 0..16383, all of which the simulated module answers), so that every read is a bus exchange;
# the simulator's count of gateway requests shows it. The CPU the host and the simulator spend
# during the run shows which side is the limit.
cat >"$work/uncached.lua" <<LUA
local threads = 0
setup = function(thread)
  thread:set("first", threads * 4096)
  threads = threads + 1
end
local n = 0
request = function()
  n = n + 1
  return wrk.format("GET", "/net/$gateway/units/00:05/ram/param/" .. (first + n % 4096))
end
LUA
# gateway_requests: the simulator's count of gateway requests so far.
gateway_requests() {
  local before
  before=$(wc -l <"$work/sim.out")
  echo '{"cmd":"status"}' >&3
  for _ in $(seq 100); do
    if [ "$(wc -l <"$work/sim.out")" -gt "$before" ]; then
      tail -n1 "$work/sim.out" | python3 -c 'import json,sys; print(json.load(sys.stdin)["stats"]["gateway"]["requests"])'
      return 0
    fi
    sleep 0.05
  done
  echo "http_throughput: no status from the simulator" >&2
  return 1
}
echo "uncached module parameter reads (each a bus exchange with the simulator):"
declare -A uncached_at
for c in 1 32; do
  sim_before=$(cpu_ticks "$sim_pid"); host_before=$(cpu_ticks "$host_pid"); sent_before=$(gateway_requests)
  read -r rps p99 < <(measure uncached "$c" "$url" -s "$work/uncached.lua" -H "Authorization: Bearer $token")
  sim_cpu=$(( ($(cpu_ticks "$sim_pid") - sim_before) * 100 / (tick * seconds) ))
  host_cpu=$(( ($(cpu_ticks "$host_pid") - host_before) * 100 / (tick * seconds) ))
  answered=$(awk '/requests in/ {print $1}' "$work/uncached.wrk")
  per_read=$(python3 -c "import sys; print(f'{(int(sys.argv[1]) - int(sys.argv[2])) / max(int(sys.argv[3]), 1):.2f}')" \
    "$(gateway_requests)" "$sent_before" "$answered")
  printf '  %4s conn: %10s req/s   p99 %s   gateway requests per read %s   CPU: simulator %s %%, vadu-api-host %s %% (of one core)\n' \
    "$c" "$rps" "$p99" "$per_read" "$sim_cpu" "$host_cpu"
  uncached_at[$c]=$rps
  sleep 5   # entries of this run age out before the next asks the same parameters
done
echo "  at 32 connections / at 1: $(ratio "${uncached_at[32]}" "${uncached_at[1]}")" \
  "(the exchanges take turns on the bus)"
