#!/usr/bin/env bash
# The server's long answers beside nginx sending the same bytes as a static file, over one
# keep-alive connection on loopback, in alternating runs: the version history of the reference
# room after COUNT publishes, the whole-domain term sync at 20,000 and 100,000 terms, one page
# of 1,000 of 50,000 device models, and one page of 1,000 of a system log of LOGS entries. Each
# answer is fetched from the server once, stored as nginx's file, and checked to be the same
# bytes before it is timed. A baseline server, when given, answers from the same data files,
# is given the same publishes and log entries, and is timed the same way right after ours,
# beside nginx sending its own answer (its history's publish times are its own).
#
# Usage: scripts/bench_long_answers.sh [rounds] [server-binary] [baseline-server-binary]
# Environment: BENCH_PORT (ours, default 18040), NGINX_PORT (default 18041), BASELINE_PORT
#              (default 18042), SECONDS_PER_RUN (default 3), COUNT (publishes, default 100),
#              LOGS (system-log entries, default 20000).
# Builds build-bench (Release, benchmarks on); a given server binary is used instead of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-3}"
port="${BENCH_PORT:-18040}"
nginx_port="${NGINX_PORT:-18041}"
seconds="${SECONDS_PER_RUN:-3}"
count="${COUNT:-100}"
baseline_port="${BASELINE_PORT:-18042}"
logs="${LOGS:-20000}"

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON >/dev/null
ninja -C build-bench server bench_long_answer_load >/dev/null
server="${2:-build-bench/server}"
baseline="${3:-}"
load=build-bench/bench/bench_long_answer_load
command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]] || {
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nginx-light >/dev/null
}
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"

. scripts/bench_room_server.sh bench_long_answers
nginx_pid="" baseline_pid=""
trap 'for p in "$nginx_pid" "$baseline_pid"; do if [[ -n "$p" ]]; then kill "$p" 2>/dev/null || true; fi; done; cleanup' EXIT

# Data files: the condition model the reference room names, 50,000 more models, and terms in
# two domains of 20,000 and 100,000.
python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
models = json.load(open(f"{work}/models.json"))
for i in range(50000):
    models.append({"modelId": f"bm{i}", "modelName": [f"基准模型{i}", f"Bench model {i}"],
                   "remark": ["8路继电器、2路调光", ""], "modelType": "host", "groupId": "mg1",
                   "version": 1, "status": "active",
                   "contentJson": {"DeviceModeInfo": {"Description": {"DEV_NAME": f"基准模型{i}"}}}})
json.dump(models, open(f"{work}/models.json", "w"), ensure_ascii=False)
terms = []
for domain, n in (("bench20k", 20000), ("bench100k", 100000)):
    for i in range(n):
        terms.append({"termId": f"{domain}-{i}", "anchor": f"i18n_{domain}_{i}", "domain": domain,
                      "zhCn": f"客房灯光回路{i}", "enUs": f"Room light loop {i}", "source": "manual",
                      "reviewed": True, "translateStatus": "manual",
                      "createdAt": "2024-03-18T09:00:00+08:00",
                      "updatedAt": "2024-03-18T09:00:00+08:00"})
json.dump(terms, open(f"{work}/terms.json", "w"), ensure_ascii=False)
PY

export SYSTEM_LOG_MAX_ENTRIES="$logs"
start_room_server "$server"
"$load" publish "$port" "$count"
"$load" logs "$port" "$logs"
if [[ -n "$baseline" ]]; then
  # The history and the log are in memory; the data files are only read.
  APP_ENV=development PORT="$baseline_port" DATA_DIR="$work" "$baseline" >"$work/baseline.log" 2>&1 &
  baseline_pid=$!
  for _ in $(seq 100); do
    if curl -sf -o /dev/null "http://127.0.0.1:$baseline_port/api/health"; then break; fi
    sleep 0.1
  done
  "$load" publish "$baseline_port" "$count"
  "$load" logs "$baseline_port" "$logs"
fi

mkdir -p "$work/root"
chmod 755 "$work"
cat >"$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  sendfile on;
  tcp_nopush on;
  access_log off;
  keepalive_requests 1000000;
  default_type application/json;
  server { listen 127.0.0.1:$nginx_port; root $work/root; }
}
CONF
"$nginx_bin" -e "$work/error.log" -p "$work" -c "$work/nginx.conf" -g 'daemon off;' &
nginx_pid=$!

answers=(
  "versions|/api/hotels/1/room-types/2/config/versions"
  "terms20k|/api/i18n/terms?version=0&domain=bench20k"
  "terms100k|/api/i18n/terms?version=0&domain=bench100k"
  "models|/api/models?page=2&pageSize=1000"
  "logs|/api/system-logs?page=2&pageSize=1000"
)
for entry in "${answers[@]}"; do
  name="${entry%%|*}" path="${entry#*|}"
  curl -sf -o "$work/root/$name" "http://127.0.0.1:$port$path"
  if [[ -n "$baseline" ]]; then
    curl -sf -o "$work/root/$name.baseline" "http://127.0.0.1:$baseline_port$path"
    # Answers without publish times must be the baseline's bytes.
    if [[ "$name" != versions ]] && ! cmp -s "$work/root/$name" "$work/root/$name.baseline"; then
      echo "$name: the server and the baseline answer different bytes" >&2
      exit 1
    fi
  fi
done
chmod a+r "$work"/root/*
sleep 0.5
for entry in "${answers[@]}"; do
  name="${entry%%|*}" path="${entry#*|}"
  echo "== $name"
  "$load" "$server_pid" "$port" "$path" "$nginx_port" "/$name" "$seconds" "$rounds"
  if [[ -n "$baseline" ]]; then
    echo "== $name (baseline)"
    "$load" "$baseline_pid" "$baseline_port" "$path" "$nginx_port" "/$name.baseline" "$seconds" \
      "$rounds"
  fi
done
