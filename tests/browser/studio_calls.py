"""Browser check of the studio's calls: a real headless Chromium, on a page served from a
second loopback origin, makes the front end's calls to the server cross-origin.

Usage: studio_calls.py <server-binary> <artifact-dir>

Starts the server in development mode (temporary data directory, administrator list
["admin"], ephemeral port) from the current directory, where pkg/mocks holds the seed data,
serves tests/browser/studio_calls.html from another port, loads it in Chromium with
--dump-dom and --screenshot, and reads the page's step report from the dumped DOM. Exits 1
when any step failed, the page did not finish, or Chromium could not run at all.
Artifacts: studio_calls.png (screenshot), studio_calls.dom.html, server.log, chromium.log.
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


def main():
    server_binary, artifacts = sys.argv[1], sys.argv[2]
    os.makedirs(artifacts, exist_ok=True)
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        print("FAIL: chromium is not installed (scripts/setup.sh installs Debian's chromium)")
        return 1

    scratch = tempfile.mkdtemp(prefix="browser_check_")
    server = page_server = None
    try:
        admins = os.path.join(scratch, "admin.json")
        with open(admins, "w") as f:
            json.dump(["admin"], f)
        os.makedirs(os.path.join(scratch, "data"))
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "APP_ENV": "development",
            "DATA_DIR": os.path.join(scratch, "data"),
            "ADMIN_CONFIG_PATH": admins,
            "SESSION_SECRET": "browser-check-secret",
            "DEV_ADMIN_PASSWORD": "admin-pw",
            "DEV_DEMO_PASSWORD": "demo-pw",
            "DEV_ADMIN_OVERRIDE": "",
            "ASAN_OPTIONS": "detect_leaks=0",
        }
        server_log = open(os.path.join(artifacts, "server.log"), "wb")
        # A free port can be taken by someone else before the server binds it: try another.
        for attempt in range(5):
            api_port = free_port()
            server = subprocess.Popen([server_binary], env={**env, "PORT": str(api_port)},
                                      stdout=server_log, stderr=subprocess.STDOUT)
            try:
                wait_healthy(api_port, server, time.time() + 60)
                break
            except RuntimeError:
                if server.poll() is None or attempt == 4:
                    raise

        page_server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PageHandler)
        threading.Thread(target=page_server.serve_forever, daemon=True).start()
        query = urllib.parse.urlencode({"api": "http://127.0.0.1:%d" % api_port,
                                        "adminPassword": "admin-pw", "demoPassword": "demo-pw"})
        page = "http://127.0.0.1:%d/studio_calls.html?%s" % (page_server.server_port, query)

        shot = os.path.join(artifacts, "studio_calls.png")
        if os.path.exists(shot):
            os.remove(shot)
        command = [chromium, *CHROMIUM_FLAGS, "--user-data-dir=" + os.path.join(scratch, "profile"),
                   "--screenshot=" + shot, "--dump-dom", page]
        with open(os.path.join(artifacts, "chromium.log"), "wb") as log:
            done = subprocess.run(command, stdout=subprocess.PIPE, stderr=log, timeout=300)
        dom = done.stdout.decode("utf-8", "replace")
        with open(os.path.join(artifacts, "studio_calls.dom.html"), "w", encoding="utf-8") as f:
            f.write(dom)
        if done.returncode != 0 or not dom.strip():
            print("FAIL: chromium could not run (exit %d); see %s/chromium.log"
                  % (done.returncode, artifacts))
            return 1

        reader = ReportReader()
        reader.feed(dom)
        if reader.state != "done" or not reader.report:
            print("FAIL: the page did not finish (state %r)" % reader.state)
            return 1
        report = json.loads(reader.report)
        for s in report["steps"]:
            print("%-6s %s: %s" % ("ok" if s["ok"] else "FAILED", s["name"], s["detail"]))
        print("screenshot: " + shot)
        if not os.path.exists(shot):
            print("FAIL: no screenshot was written")
            return 1
        if report["passed"]:
            return 0
        with open(os.path.join(artifacts, "chromium.log"), encoding="utf-8", errors="replace") as f:
            for line in f:
                if "CONSOLE" in line or "CORS" in line:
                    print("chromium: " + line.rstrip()[:400])
        return 1
    finally:
        if page_server is not None:
            page_server.shutdown()
        if server is not None:
            server.terminate()
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
