"""Browser check of the studio's calls: a real headless Chromium, on a page served from a
second loopback origin, makes the front end's calls to the server cross-origin.

Usage: studio_calls.py <server-binary> <artifact-dir>

Serves tests/browser/studio_calls.html from one loopback port and, twice, starts the server
in development mode (temporary data directory, administrator list ["admin"], another
ephemeral port) from the current directory, where pkg/mocks holds the seed data: once with
the default settings and once locked down (CORS_ALLOWED_ORIGINS naming only the page's origin,
API_REQUIRE_SESSION=true). Each time Chromium loads the page with --dump-dom and --screenshot
and the page's step report is read from the dumped DOM. Exits 1 when any step failed, the page
did not finish, or Chromium could not run at all.
Artifacts per run <name> (studio_calls, studio_calls_locked_down): <name>.png (screenshot),
<name>.dom.html, <name>.server.log, <name>.chromium.log.
"""

import html.parser
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--window-size=1100,900",
    # The page's console (a blocked pre-flight is reported there) goes to chromium.log.
    "--enable-logging=stderr",
    # Virtual time stands still while a fetch is pending, so slow answers of a sanitizer
    # build cannot run the budget out; the page finishes long before it.
    "--virtual-time-budget=120000",
]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_healthy(port, server, deadline):
    url = "http://127.0.0.1:%d/api/health" % port
    while time.time() < deadline:
        if server.poll() is not None:
            raise RuntimeError("the server exited with status %d" % server.returncode)
        try:
            with urllib.request.urlopen(url, timeout=2) as r:
                if r.status == 200:
                    return
        except OSError:
            time.sleep(0.2)
    raise RuntimeError("the server did not answer %s in time" % url)


class PageHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if urllib.parse.urlsplit(self.path).path != "/studio_calls.html":
            self.send_error(404)
            return
        with open(os.path.join(HERE, "studio_calls.html"), "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class ReportReader(html.parser.HTMLParser):
    """The text of <pre id="report"> and the state attribute of <body>."""

    def __init__(self):
        super().__init__()
        self.inside = False
        self.report = ""
        self.state = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "body":
            self.state = attrs.get("data-state")
        if tag == "pre" and attrs.get("id") == "report":
            self.inside = True

    def handle_endtag(self, tag):
        if tag == "pre":
            self.inside = False

    def handle_data(self, data):
        if self.inside:
            self.report += data


def start_server(server_binary, env, log):
    """The server on a free loopback port, answering health; (process, port)."""
    # A free port can be taken by someone else before the server binds it: try another.
    for attempt in range(5):
        port = free_port()
        server = subprocess.Popen([server_binary], env={**env, "PORT": str(port)}, stdout=log,
                                  stderr=subprocess.STDOUT)
        try:
            wait_healthy(port, server, time.time() + 60)
            return server, port
        except RuntimeError:
            stop(server)
            if attempt == 4:
                raise
    raise AssertionError("unreachable")


def stop(server):
    server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def run_page(chromium, server_binary, env, page_origin, scratch, artifacts, name):
    """Runs the page against a server started with `env`; True when every step passed.
    Artifacts are named after `name`."""
    def artifact(suffix):
        return os.path.join(artifacts, name + suffix)

    with open(artifact(".server.log"), "wb") as server_log:
        server, api_port = start_server(server_binary, env, server_log)
        try:
            query = urllib.parse.urlencode({"api": "http://127.0.0.1:%d" % api_port,
                                            "adminPassword": "admin-pw",
                                            "demoPassword": "demo-pw"})
            shot = artifact(".png")
            if os.path.exists(shot):
                os.remove(shot)
            command = [chromium, *CHROMIUM_FLAGS,
                       "--user-data-dir=" + os.path.join(scratch, name + "-profile"),
                       "--screenshot=" + shot, "--dump-dom",
                       page_origin + "/studio_calls.html?" + query]
            with open(artifact(".chromium.log"), "wb") as log:
                done = subprocess.run(command, stdout=subprocess.PIPE, stderr=log, timeout=300)
        finally:
            stop(server)

    dom = done.stdout.decode("utf-8", "replace")
    with open(artifact(".dom.html"), "w", encoding="utf-8") as f:
        f.write(dom)
    print("== %s (screenshot %s)" % (name, shot))
    if done.returncode != 0 or not dom.strip():
        print("FAIL: chromium could not run (exit %d); see %s"
              % (done.returncode, artifact(".chromium.log")))
        return False
    reader = ReportReader()
    reader.feed(dom)
    if reader.state != "done" or not reader.report:
        print("FAIL: the page did not finish (state %r)" % reader.state)
        return False
    report = json.loads(reader.report)
    for s in report["steps"]:
        print("%-6s %s: %s" % ("ok" if s["ok"] else "FAILED", s["name"], s["detail"]))
    if not os.path.exists(shot):
        print("FAIL: no screenshot was written")
        return False
    if not report["passed"]:
        with open(artifact(".chromium.log"), encoding="utf-8", errors="replace") as f:
            for line in f:
                if "CONSOLE" in line or "CORS" in line:
                    print("chromium: " + line.rstrip()[:400])
    return report["passed"]


def main():
    server_binary, artifacts = sys.argv[1], sys.argv[2]
    os.makedirs(artifacts, exist_ok=True)
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        print("FAIL: chromium is not installed (scripts/setup.sh installs Debian's chromium)")
        return 1

    scratch = tempfile.mkdtemp(prefix="browser_check_")
    page_server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PageHandler)
    threading.Thread(target=page_server.serve_forever, daemon=True).start()
    page_origin = "http://127.0.0.1:%d" % page_server.server_port
    try:
        admins = os.path.join(scratch, "admin.json")
        with open(admins, "w") as f:
            json.dump(["admin"], f)
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "APP_ENV": "development",
            "ADMIN_CONFIG_PATH": admins,
            "SESSION_SECRET": "browser-check-secret",
            "DEV_ADMIN_PASSWORD": "admin-pw",
            "DEV_DEMO_PASSWORD": "demo-pw",
            "DEV_ADMIN_OVERRIDE": "",
            "ASAN_OPTIONS": "detect_leaks=0",
        }
        # The default settings, and the ones a deployment sets: only the front end's origin
        # allowed, a session required on every route but the four that come before one.
        profiles = {
            "studio_calls": {},
            "studio_calls_locked_down": {"CORS_ALLOWED_ORIGINS": page_origin,
                                         "API_REQUIRE_SESSION": "true"},
        }
        passed = True
        for name, settings in profiles.items():
            data = os.path.join(scratch, name + "-data")
            os.makedirs(data)
            passed &= run_page(chromium, server_binary, {**env, **settings, "DATA_DIR": data},
                               page_origin, scratch, artifacts, name)
        return 0 if passed else 1
    finally:
        page_server.shutdown()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
