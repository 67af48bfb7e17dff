#!/usr/bin/env bash
# Compiles and publishes of the reference room through the running server, beside the same
# compile in process, repeated: server CPU per compile over one connection against the compile
# in process, throughput at many connections against one, and a publish against a compile.
# With a second server binary (say one built from an earlier commit), each round runs it too,
# right before ours, so that the two can be compared on an equally loaded machine.
#
# Usage: scripts/bench_compile_http.sh [rounds] [baseline-server-binary]
# Environment: BENCH_PORT (default 18020), SECONDS_PER_RUN (default 5), CONNECTIONS (default 16).
# Builds build-bench (Release, benchmarks on).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-3}"
baseline="${2:-}"
port="${BENCH_PORT:-18020}"
seconds="${SECONDS_PER_RUN:-5}"
connections="${CONNECTIONS:-16}"

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON >/dev/null
ninja -C build-bench server bench_compile_http_load >/dev/null

. scripts/bench_room_server.sh bench_compile_http

# Runs one round against `binary`, labelled `label`.
round() {
  local binary="$1" label="$2"
  start_room_server "$binary"
  echo "== $label"
  build-bench/bench/bench_compile_http_load "$server_pid" "$port" "$seconds" "$connections"
  stop_room_server
}

for _ in $(seq "$rounds"); do
  if [[ -n "$baseline" ]]; then round "$baseline" "baseline $baseline"; fi
  round build-bench/server "build-bench/server"
done
