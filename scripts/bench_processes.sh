#!/usr/bin/env bash
# Publishes per second of distinct rooms through three server processes against one process,
# each on a fresh PocketBase stand-in process (build/tests/pocketbase_stand_in). The same wrk
# load (connections and threads in total) is spread over the processes; every request
# publishes a room no other request touches (first publish, base version 1).
#
# Usage: scripts/bench_processes.sh [build-dir]   (default build; nothing is built:
#        cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build server pocketbase_stand_in)
# Environment: BENCH_PORT (first server port, default 18122; the others follow),
#              DURATION (wrk run length, default 5s), CONNECTIONS (total, default 24).
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-build}"
[[ "$build" = /* ]] || build="$repo_root/$build"
server_bin="$build/server"
stand_in_bin="$build/tests/pocketbase_stand_in"
base_port="${BENCH_PORT:-18122}"
duration="${DURATION:-5s}"
connections="${CONNECTIONS:-24}"

for b in "$server_bin" "$stand_in_bin"; do
  [[ -x "$b" ]] || { echo "$b not found; build it first" >&2; exit 1; }
done
command -v wrk >/dev/null || { echo "installing wrk"; apt-get install -y wrk >/dev/null; }

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/publish.lua" <<'LUA'
local threads = 0
function setup(thread)
  threads = threads + 1
  thread:set("tid", threads)
end
function init(args)
  hotel = args[1]
  counter = 0
end
function request()
  counter = counter + 1
  local room = tid * 10000000 + counter
  return wrk.format("POST", "/api/hotels/" .. hotel .. "/room-types/" .. room .. "/config/publish",
    {["Content-Type"] = "application/json"},
    '{"configData":{"version":1,"devices":[],"events":[]},"author":"bench"}')
end
LUA

# Starts a stand-in and `n` servers on it; prints nothing, leaves the ports in $ports.
start() {
  local n="$1"
  "$stand_in_bin" --superuser root@example.com pw >"$work/stand_in.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -qs "listening on" "$work/stand_in.out" && break; sleep 0.1; done
  local url
  url="$(sed -n 's/^listening on //p' "$work/stand_in.out")"
  ports=()
  for i in $(seq 0 $((n - 1))); do
    local port=$((base_port + i))
    (cd "$work" && APP_ENV=staging PORT="$port" PB_URL="$url" PB_ADMIN_EMAIL=root@example.com \
      PB_ADMIN_PASSWORD=pw SESSION_SECRET=bench MODEL_STORAGE_MODE=serialized \
      exec "$server_bin" 2>"$work/server_$i.log") &
    pids+=($!)
    ports+=("$port")
  done
  for port in "${ports[@]}"; do
    for _ in $(seq 100); do curl -fs "http://127.0.0.1:$port/api/health" >/dev/null && break; sleep 0.1; done
  done
}

stop() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pids=()
}

# Runs wrk on every port at once with the total load split evenly; prints the summed rate.
load() {
  local n=${#ports[@]} i=0
  local per=$((connections / n))
  for port in "${ports[@]}"; do
    wrk -t"$per" -c"$per" -d"$duration" -s "$work/publish.lua" "http://127.0.0.1:$port" -- "$((i + 1))" \
      >"$work/wrk_$i.out" &
    i=$((i + 1))
  done
  wait $(jobs -p | tail -n "$n")
  local total=0
  for i in $(seq 0 $((n - 1))); do
    if grep -q "Non-2xx" "$work/wrk_$i.out"; then
      echo "failed publishes through port ${ports[$i]}:" >&2
      cat "$work/wrk_$i.out" >&2
      exit 1
    fi
    total=$(awk -v t="$total" '/Requests\/sec/ {print t + $2}' "$work/wrk_$i.out")
  done
  echo "$total"
}

start 1
one=$(load)
stop
start 3
three=$(load)
stop
echo "publishes/s of distinct rooms: one process $one, three processes $three"
awk -v a="$one" -v b="$three" 'BEGIN {printf "ratio three/one: %.2f\n", b / a}'
