# Sourced by the scripts that load a running server with the reference room: a work folder
# holding the condition model the room names, removed on exit with the server last started,
# and `start_room_server`, which starts a server on "$port" with that folder as its data and
# waits until it answers. The caller sets `port` and names the folder's prefix first.
# Usage: . scripts/bench_room_server.sh <work folder prefix>

work="$(mktemp -d "/tmp/$1.XXXXXX")"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/models.json" <<'JSON'
[{"modelId":"m1","modelName":["标准客房条件",""],"modelType":"condition","contentJson":{"ConfigConcitons":{"ExecludeMode":{"Conction":{"@DataRange":"0 正常,1 睡眠,2 离家"}}}}}]
JSON

# Starts the command given (a server binary and its arguments) in the background.
start_room_server() {
  APP_ENV=development PORT="$port" DATA_DIR="$work" "$@" >"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    if curl -sf -o /dev/null "http://127.0.0.1:$port/api/health"; then break; fi
    sleep 0.1
  done
}

stop_room_server() {
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}
