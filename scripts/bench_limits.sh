#!/usr/bin/env bash
# Health throughput of two server builds side by side, to see what a change costs: each build
# serves GET /api/health to wrk in turn, ROUNDS times, and the ratio of the medians is printed.
#
# Usage: scripts/bench_limits.sh BASELINE-BINARY CANDIDATE-BINARY
# Environment: BENCH_PORT (default 18017), DURATION (wrk run length, default 5s),
#              ROUNDS (default 5).
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
baseline="${1:?baseline server binary}"
candidate="${2:?candidate server binary}"
port="${BENCH_PORT:-18017}"
duration="${DURATION:-5s}"
rounds="${ROUNDS:-5}"

if ! command -v wrk >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq wrk >/dev/null
fi

server_pid=""
cleanup() { [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true; }
trap cleanup EXIT

# Requests per second of one wrk run against `binary`, started afresh.
measure() {
  local binary="$1" rate
  (cd "$repo_root" && APP_ENV=development PORT="$port" exec "$binary") >/dev/null 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$port/api/health" >/dev/null 2>&1 && break
    sleep 0.1
  done
  rate="$(wrk -t2 -c64 -d"$duration" "http://127.0.0.1:$port/api/health" |
    awk '/^Requests\/sec:/ { print $2 }')"
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
  echo "$rate"
}

base_rates=()
cand_rates=()
for round in $(seq "$rounds"); do
  base_rates+=("$(measure "$baseline")")
  cand_rates+=("$(measure "$candidate")")
  echo "round $round: baseline ${base_rates[-1]}  candidate ${cand_rates[-1]} requests/sec"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
b="$(median "${base_rates[@]}")"
c="$(median "${cand_rates[@]}")"
awk -v b="$b" -v c="$c" 'BEGIN { printf "median baseline %.0f, candidate %.0f: ratio %.3f\n", b, c, c / b }'
