#!/usr/bin/env bash
# Health throughput of two server builds side by side, to see what a change costs: each build
# serves GET /api/health to wrk in turn, ROUNDS times, and the ratios of the medians are
# printed: requests per second, and the server's CPU time per request (user + system, from
# /proc), which other load on the machine disturbs less.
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

# CPU clock ticks the process has used so far.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# "<requests per second> <CPU microseconds per request>" of one wrk run against `binary`,
# started afresh.
measure() {
  local binary="$1" out before after
  (cd "$repo_root" && APP_ENV=development PORT="$port" exec "$binary") >/dev/null 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
  before="$(cpu_ticks "$server_pid")"
  out="$(wrk -t2 -c64 -d"$duration" "http://127.0.0.1:$port/api/health")"
  after="$(cpu_ticks "$server_pid")"
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
  awk -v ticks="$((after - before))" -v hz="$(getconf CLK_TCK)" '
    / requests in / { n = $1 }
    /^Requests\/sec:/ { rate = $2 }
    END { printf "%s %.3f\n", rate, ticks / hz * 1e6 / n }' <<<"$out"
}

base_rates=() base_cpu=() cand_rates=() cand_cpu=()
# The order alternates, so neither build always runs on the heels of the other.
for round in $(seq "$rounds"); do
  if ((round % 2)); then
    read -r r c <<<"$(measure "$baseline")" && base_rates+=("$r") base_cpu+=("$c")
    read -r r c <<<"$(measure "$candidate")" && cand_rates+=("$r") cand_cpu+=("$c")
  else
    read -r r c <<<"$(measure "$candidate")" && cand_rates+=("$r") cand_cpu+=("$c")
    read -r r c <<<"$(measure "$baseline")" && base_rates+=("$r") base_cpu+=("$c")
  fi
  echo "round $round: baseline ${base_rates[-1]} req/s ${base_cpu[-1]} us/req," \
    "candidate ${cand_rates[-1]} req/s ${cand_cpu[-1]} us/req"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
ratio() { awk -v b="$2" -v c="$3" -v what="$1" 'BEGIN { printf "%s: baseline %g, candidate %g, ratio %.3f\n", what, b, c, c / b }'; }
ratio "median requests/sec" "$(median "${base_rates[@]}")" "$(median "${cand_rates[@]}")"
ratio "median CPU us/request" "$(median "${base_cpu[@]}")" "$(median "${cand_cpu[@]}")"
