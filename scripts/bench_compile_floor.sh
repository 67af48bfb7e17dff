#!/usr/bin/env bash
# Server CPU per reference compile over one connection, for the server and for the floors beside
# it, measured under the same load one after the other in each round: a server that only reads
# the request and sends the same answer; one that also compiles the room and writes the answer
# for each request; and that one again parsing the body into a JSON tree first, with Boost.JSON,
# and with simdjson when its package is installed. What the last floors leave out is only the
# turning of the body into the room's records. Each line gives the figure as a multiple of the
# compile in process, as scripts/bench_compile_http.sh does.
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

. scripts/bench_room_server.sh bench_compile_floor

floor=build-bench/bench/bench_transport_floor_server
read -ra parsers <<<"$("$floor" --parsers)"

# Runs the load against the process started by the rest of the arguments; prints its ratio line.
measure() {
  local label="$1"
  shift
  start_room_server "$@"
  printf '%-28s ' "$label"
  build-bench/bench/bench_compile_http_load "$server_pid" "$port" "$seconds" 1 |
    sed -n 's/^in process \([0-9.]*\) ms CPU | compile\/1 conn \([0-9.]*\) ms server CPU.*/in process \1 ms, server CPU \2 ms/p; s/^ratios: server CPU \/ in process \([0-9.]*\).*/  -> \1 x the compile in process/p' |
    paste -sd' '
  stop_room_server
}

for _ in $(seq "$rounds"); do
  measure "floor: transport" "$floor" none
  for parser in "${parsers[@]}"; do
    measure "floor: $parser, compile" "$floor" "$parser" compile
  done
  measure "server" build-bench/server
done
