#!/usr/bin/env bash
# Resident memory of the server under mixed load: wrk with CONNECTIONS connections, WRITES per
# cent of them writes (system-log appends, which the store caps, and updates of one model, so the
# data do not grow), the rest reads of lists, a model and the health route. ROUNDS rounds of
# DURATION each; the server's resident size (VmRSS) is printed before the first round, after
# each round and after a quiet second. Extra arguments name settings for the server in the
# form NAME=VALUE, so runs can be compared (GLIBC_TUNABLES=glibc.malloc.arena_max=1, say).
#
# Usage: scripts/bench_memory.sh [SERVER-BINARY] [NAME=VALUE...]
# Environment: BENCH_PORT (default 18030), CONNECTIONS (1000), WRITES (15), ROUNDS (3),
#              DURATION (60s).
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
binary="${1:-$repo_root/build/server}"
shift || true
port="${BENCH_PORT:-18030}"
connections="${CONNECTIONS:-1000}"
writes="${WRITES:-15}"
rounds="${ROUNDS:-3}"
duration="${DURATION:-60s}"

if ! command -v wrk >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq wrk >/dev/null
fi

work="$(mktemp -d)"
server_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/mixed.lua" <<EOF
local writes = $writes
local reads = {"/api/health", "/api/models?page=1&pageSize=20", "/api/models/m1",
               "/api/block-types", "/api/i18n/terms?page=1&pageSize=50",
               "/api/system-logs?page=1&pageSize=50"}
local log = '{"level":"info","module":"bench","message":"' .. string.rep("x", 400) .. '"}'
local model = '{"modelType":"host","contentJson":{"R":{"a":"' .. string.rep("y", 2000) .. '"}}}'
local json = {["Content-Type"] = "application/json"}
request = function()
  local roll = math.random(100)
  if roll <= writes / 2 then
    return wrk.format("POST", "/api/system-logs", json, log)
  elseif roll <= writes then
    return wrk.format("PUT", "/api/models/m1", json, model)
  end
  return wrk.format("GET", reads[math.random(#reads)])
end
EOF

rss() { awk '/^VmRSS:/ { printf "%.1f MB", $2 / 1024 }' "/proc/$server_pid/status"; }

mkdir -p "$work/run"
(cd "$repo_root" && env APP_ENV=development PORT="$port" DATA_DIR="$work/data" "$@" \
  MAX_CONNECTIONS=$((connections + 100)) "$binary") >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
echo "settings: ${*:-(defaults)}; $connections connections, $writes% writes, $rounds x $duration"
echo "start: $(rss)"
for round in $(seq "$rounds"); do
  out="$(wrk -t4 -c"$connections" -d"$duration" -s "$work/mixed.lua" "http://127.0.0.1:$port" 2>&1)"
  rate="$(awk '/^Requests\/sec:/ { print $2 }' <<<"$out")"
  echo "round $round: $(rss) ($rate requests/s)"
done
sleep 1
echo "quiet: $(rss)"
