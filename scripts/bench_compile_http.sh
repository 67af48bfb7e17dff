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

work="$(mktemp -d /tmp/bench_compile_http.XXXXXX)"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The condition model that the reference room names.
cat >"$work/models.json" <<'JSON'
[{"modelId":"m1","modelName":["标准客房条件",""],"modelType":"condition","contentJson":{"ConfigConcitons":{"ExecludeMode":{"Conction":{"@DataRange":"0 正常,1 睡眠,2 离家"}}}}}]
JSON

# Runs one round against `binary`, labelled `label`.
round() {
  local binary="$1" label="$2"
  APP_ENV=development PORT="$port" DATA_DIR="$work" "$binary" >"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    if curl -sf "http://127.0.0.1:$port/api/health" >/dev/null 2>&1; then break; fi
    sleep 0.1
  done
  echo "== $label"
  build-bench/bench/bench_compile_http_load "$server_pid" "$port" "$seconds" "$connections"
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

for _ in $(seq "$rounds"); do
  if [[ -n "$baseline" ]]; then round "$baseline" "baseline $baseline"; fi
  round build-bench/server "build-bench/server"
done
