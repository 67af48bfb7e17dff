#!/usr/bin/env bash
# Load comparison of the health endpoint: our server against nginx serving the same 36 bytes
# as a static file, both on loopback, then one GET timed while 1,000 other keep-alive
# connections sit idle on our server.
#
# Usage: scripts/bench_health.sh [server-binary]   (default build/server; nothing is built)
# Environment: BENCH_PORT (ours, default 18080), NGINX_PORT (default 18081),
#              DURATION (wrk run length, default 10s).
# nginx runs with the worker settings its Debian package ships (worker_processes auto,
# 768 connections per worker) and, like our server, logs every request.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
server_bin="${1:-build/server}"
[[ "$server_bin" = /* ]] || server_bin="$repo_root/$server_bin"
our_port="${BENCH_PORT:-18080}"
nginx_port="${NGINX_PORT:-18081}"
duration="${DURATION:-10s}"
health_body='{"env":"development","status":"ok"}'

if [[ ! -x "$server_bin" ]]; then
  echo "server binary $server_bin not found; build it first (ninja -C build server)" >&2
  exit 1
fi

missing=()
command -v wrk >/dev/null || missing+=(wrk)
command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]] || missing+=(nginx-light)
if ((${#missing[@]})); then
  echo "installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"

# The idle-connection check holds over a thousand sockets in this shell's children.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

work="$(mktemp -d /tmp/bench_health.XXXXXX)"
chmod 755 "$work"  # nginx workers run unprivileged and must read the file
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until `port` answers a GET of /api/health with the health body; at most 10 seconds.
wait_ready() {
  local port="$1" name="$2"
  for _ in $(seq 100); do
    if python3 - "$port" "$health_body" <<'PY' 2>/dev/null; then return 0; fi
import socket, sys
port, want = int(sys.argv[1]), sys.argv[2] + "\n"
s = socket.create_connection(("127.0.0.1", port), timeout=1)
s.sendall(b"GET /api/health HTTP/1.0\r\n\r\n")
data = b""
while chunk := s.recv(4096):
    data += chunk
head, _, body = data.partition(b"\r\n\r\n")
sys.exit(0 if head.split()[1] == b"200" and body.decode() == want else 1)
PY
    sleep 0.1
  done
  echo "$name on port $port did not answer the health body" >&2
  exit 1
}

# Our server, from the repository root as in production.
(cd "$repo_root" && APP_ENV=development PORT="$our_port" exec "$server_bin") \
  >"$work/server.log" 2>&1 &
pids+=($!)

mkdir -p "$work/root/api"
printf '%s\n' "$health_body" >"$work/root/api/health"
chmod -R a+rX "$work/root"
cat >"$work/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 768; }
http {
  sendfile on;
  tcp_nopush on;
  access_log $work/access.log;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/root;
    location = /api/health { default_type application/json; }
  }
}
CONF
"$nginx_bin" -e "$work/error.log" -p "$work" -c "$work/nginx.conf" -g 'daemon off;' &
pids+=($!)

wait_ready "$our_port" "our server"
wait_ready "$nginx_port" "nginx"

# Requests per second of one wrk run against `port`.
measure() {
  local port="$1" out
  out="$(wrk -t2 -c64 -d"$duration" "http://127.0.0.1:$port/api/health")"
  echo "$out" >&2
  if grep -q "Non-2xx" <<<"$out"; then echo "warning: some answers were not 2xx" >&2; fi
  awk '/^Requests\/sec:/ { print $2 }' <<<"$out"
}

echo "== our server (port $our_port)" >&2
ours="$(measure "$our_port")"
echo "== nginx (port $nginx_port)" >&2
theirs="$(measure "$nginx_port")"

echo
printf 'our server: %12.2f requests/sec\n' "$ours"
printf 'nginx:      %12.2f requests/sec\n' "$theirs"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio (our server / nginx): %.3f\n", a / b }'

echo
python3 - "$our_port" <<'PY'
import socket, sys, time

port, idle = int(sys.argv[1]), 1000
request = b"GET /api/health HTTP/1.1\r\nHost: bench\r\n\r\n"

def read_answer(s):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(4096)
        if not chunk:
            raise SystemExit("connection closed before an answer")
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while len(body) < length:
        body += s.recv(4096)
    return head.split(b"\r\n")[0].decode()

sockets = []
for _ in range(idle):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall(request)
    sockets.append(s)
for s in sockets:
    read_answer(s)

start = time.monotonic()
probe = socket.create_connection(("127.0.0.1", port), timeout=10)
probe.sendall(request)
status = read_answer(probe)
elapsed = time.monotonic() - start
print(f"one GET with {idle} idle keep-alive connections open: {status!r} "
      f"in {elapsed * 1000:.2f} ms")
for s in sockets + [probe]:
    s.close()
PY
