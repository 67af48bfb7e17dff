#!/usr/bin/env bash
# Server CPU per reference compile over one connection, for the server and for the floors beside
# it, measured under the same load one after the other in each round: a server that only reads
# the request and sends the same answer ("transport"), and one that also parses the body into a
# JSON tree with Boost.JSON, and with simdjson when its package is installed. Each line gives the
# figure as a multiple of the compile in process, as scripts/bench_compile_http.sh does.
#
# Usage: scripts/bench_compile_floor.sh [rounds]
# Environment: BENCH_PORT (default 18021), SECONDS_PER_RUN (default 3).
# Builds build-bench (Release, benchmarks on).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-3}"
port="${BENCH_PORT:-18021}"
seconds="${SECONDS_PER_RUN:-3}"

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON >/dev/null
ninja -C build-bench server bench_compile_http_load bench_transport_floor_server >/dev/null

work="$(mktemp -d /tmp/bench_compile_floor.XXXXXX)"
pid=""
cleanup() {
  if [[ -n "$pid" ]]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The condition model that the reference room names.
cat >"$work/models.json" <<'JSON'
[{"modelId":"m1","modelName":["标准客房条件",""],"modelType":"condition","contentJson":{"ConfigConcitons":{"ExecludeMode":{"Conction":{"@DataRange":"0 正常,1 睡眠,2 离家"}}}}}]
JSON

floor=build-bench/bench/bench_transport_floor_server
read -ra parsers <<<"$("$floor" --parsers)"

# Runs the load against the process started by the rest of the arguments; prints its ratio line.
measure() {
  local label="$1"
  shift
  APP_ENV=development PORT="$port" DATA_DIR="$work" "$@" >"$work/server.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    if curl -sf -o /dev/null "http://127.0.0.1:$port/api/health"; then break; fi
    sleep 0.1
  done
  printf '%-25s ' "$label"
  build-bench/bench/bench_compile_http_load "$pid" "$port" "$seconds" 1 |
    sed -n 's/^in process \([0-9.]*\) ms CPU | compile\/1 conn \([0-9.]*\) ms server CPU.*/in process \1 ms, server CPU \2 ms/p; s/^ratios: server CPU \/ in process \([0-9.]*\).*/  -> \1 x the compile in process/p' |
    paste -sd' '
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
}

for _ in $(seq "$rounds"); do
  for parser in "${parsers[@]}"; do measure "floor, parse: $parser" "$floor" "$parser"; done
  measure "server" build-bench/server
done
