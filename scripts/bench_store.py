#!/usr/bin/env python3
"""Load test of the development store through the running server, for two server binaries
(the one under test and a baseline) on the same generated data, in one run; prints each
figure for both and their ratio.

Usage: scripts/bench_store.py NEW_SERVER BASELINE_SERVER [--scale 1.0]
(scripts/bench_store.sh builds both and calls this.)
"""

import argparse
import http.client
import http.server
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Translator(http.server.BaseHTTPRequestHandler):
    """Answers the translation API: one result per line of the query."""

    def do_GET(self):
        q = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query).get("q", [""])[0]
        body = json.dumps({"trans_result": [{"src": s, "dst": "en " + s} for s in q.split("\n")]})
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


def start_translator():
    srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Translator)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    return srv


STAMP = "2024-01-01T08:00:00+08:00"


def terms_file(n):
    return [{"termId": "t%d" % i, "anchor": "i18n_%d" % (i + 100), "domain": "model",
             "zhCn": "已有词条%d" % i, "enUs": "existing term %d" % i, "reviewed": False,
             "translateStatus": "manual", "createdAt": STAMP, "updatedAt": STAMP}
            for i in range(1, n + 1)]


def models_file(n):
    out = []
    for i in range(1, n + 1):
        content = {"DeviceModeInfo": {"Description": {"DEV_NAME": ["设备%d" % i, "i18n_1"],
                                                      "DEV_BRAND": "品牌", "DEV_INTERFACE": "RS485"},
                                      "DeviceObjectNodes": {"DeviceClass": [
                                          {"class": "Relay%d" % k, "Desc": ["回路%d" % k, "i18n_2"],
                                           "Count": str(k)} for k in range(6)]}}}
        out.append({"modelId": "m%d" % i, "modelName": ["设备型号%d" % i, "i18n_%d" % i],
                    "remark": ["备注%d" % i, ""], "modelType": "host", "version": 1,
                    "status": "active", "contentJson": content, "usageConditions": {},
                    "updatedAt": STAMP})
    return out


def import_xml(texts):
    classes = "\n".join('    <DeviceClass class="C%d" Desc="%s" Count="1"/>' % (i, t)
                        for i, t in enumerate(texts))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<DeviceModeInfo>\n  <Description>\n'
            '    <DEV_NAME>导入主机</DEV_NAME>\n  </Description>\n  <DeviceObjectNodes>\n'
            + classes + '\n  </DeviceObjectNodes>\n</DeviceModeInfo>\n')


class Server:
    def __init__(self, binary, files, env=None):
        self.dir = tempfile.mkdtemp(prefix="bench-store-")
        self.data = os.path.join(self.dir, "data")
        os.makedirs(self.data)
        for name, value in files.items():
            with open(os.path.join(self.data, name), "w", encoding="utf-8") as f:
                json.dump(value, f, ensure_ascii=False, separators=(",", ":"))
        self.port = free_port()
        full_env = {"PATH": os.environ.get("PATH", ""), "APP_ENV": "development",
                    "PORT": str(self.port), "DATA_DIR": self.data}
        full_env.update(env or {})
        self.proc = subprocess.Popen([os.path.abspath(binary)], cwd=self.dir, env=full_env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(600):
            try:
                self.call("GET", "/api/health")
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("server did not start")

    def call(self, method, path, body=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=600)
        data = None if body is None else json.dumps(body, ensure_ascii=False).encode()
        conn.request(method, path, body=data, headers={"Content-Type": "application/json"})
        r = conn.getresponse()
        payload = r.read()
        conn.close()
        if r.status != 200:
            raise RuntimeError("%s %s -> %d %s" % (method, path, r.status, payload[:200]))
        return json.loads(payload)

    def timed(self, method, path, body=None):
        t = time.perf_counter()
        self.call(method, path, body)
        return time.perf_counter() - t

    def rss_kib(self, key="VmRSS"):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
        return 0

    def file_size(self, name):
        return os.path.getsize(os.path.join(self.data, name))

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def import_match(binary, terms, texts, translate, translator):
    env = {}
    if translate:
        env = {"I18N_TRANSLATE_PROVIDER": "baidu", "BAIDU_TRANSLATE_APP_ID": "bench",
               "BAIDU_TRANSLATE_SECRET_KEY": "bench",
               "BAIDU_TRANSLATE_BASE_URL": "http://127.0.0.1:%d" % translator.server_address[1]}
    s = Server(binary, {"terms.json": terms_file(terms)}, env)
    try:
        s.call("GET", "/api/i18n/terms?page=1&pageSize=20")
        xml = import_xml(["新文本%d号" % i for i in range(texts)])
        reads, done = [], threading.Event()

        def reader():
            while not done.is_set():
                reads.append(s.timed("GET", "/api/i18n/terms?page=2&pageSize=20"))

        th = threading.Thread(target=reader)
        th.start()
        took = s.timed("POST", "/api/models/import/match", {"xml": xml})
        done.set()
        th.join()
        reads.sort()
        p99 = reads[min(len(reads) - 1, int(len(reads) * 0.99))] if reads else 0
        return took, p99
    finally:
        s.stop()


def single_creates(binary, terms, n=20):
    s = Server(binary, {"terms.json": terms_file(terms)})
    try:
        times = [s.timed("POST", "/api/i18n/terms", {"zhCn": "单个%d" % i, "domain": "model"})
                 for i in range(n)]
        return statistics.median(times)
    finally:
        s.stop()


def concurrent_model_creates(binary, models, writers=16, each=8):
    s = Server(binary, {"models.json": models_file(models)})
    try:
        s.call("GET", "/api/models?page=1&pageSize=1")
        body = {"modelName": ["并发", ""], "modelType": "host", "status": "active",
                "contentJson": {"a": 1}}

        def work():
            for _ in range(each):
                s.call("POST", "/api/models", body)

        t = time.perf_counter()
        ths = [threading.Thread(target=work) for _ in range(writers)]
        for th in ths:
            th.start()
        for th in ths:
            th.join()
        return writers * each / (time.perf_counter() - t)
    finally:
        s.stop()


def keyword_search(binary, models, terms, n=15):
    s = Server(binary, {"models.json": models_file(models), "terms.json": terms_file(terms)})
    try:
        s.call("GET", "/api/models?page=1&pageSize=1")
        m = statistics.median(s.timed("GET", "/api/models?keyword=%E8%AE%BE%E5%A4%87%E5%9E%8B%E5%8F%B7999x")
                              for _ in range(n))
        t = statistics.median(s.timed("GET", "/api/i18n/terms?keyword=Existing%20TERM%2099999x")
                              for _ in range(n))
        return m, t
    finally:
        s.stop()


def block_import(binary, codes):
    s = Server(binary, {"block-types.json": []})
    try:
        items = [{"code": c, "name": "板块%d" % c, "enUs": "block %d" % c, "enabled": True}
                 for c in range(1, codes + 1)]
        return s.timed("POST", "/api/block-types/import", items)
    finally:
        s.stop()


def memory(binary, models):
    s = Server(binary, {"models.json": models_file(models)})
    try:
        size = s.file_size("models.json")
        base = s.rss_kib()
        s.call("GET", "/api/models?page=1&pageSize=1")
        loaded = s.rss_kib() - base
        s.call("POST", "/api/models", {"modelType": "host", "contentJson": {"a": 1}})
        peak = s.rss_kib("VmHWM") - base
        return size, loaded * 1024.0 / size, peak * 1024.0 / size
    finally:
        s.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("new")
    ap.add_argument("baseline")
    ap.add_argument("--scale", type=float, default=1.0)
    args = ap.parse_args()
    k = lambda n: max(1, int(n * args.scale))
    translator = start_translator()
    rows = []

    def row(name, unit, new, old, better="lower"):
        ratio = old / new if better == "lower" else new / old
        rows.append((name, unit, new, old, ratio))
        print("%-58s new %10.4f  baseline %10.4f %-5s  gain x%.1f" % (name, new, old, unit, ratio),
              flush=True)

    for translate in (False, True):
        name = "import match, %d new texts into %d terms%s" % (
            k(500), k(20000), " (translated)" if translate else "")
        n_took, n_p99 = import_match(args.new, k(20000), k(500), translate, translator)
        o_took, o_p99 = import_match(args.baseline, k(20000), k(500), translate, translator)
        row(name, "s", n_took, o_took)
        row("  term page read p99 during it", "s", n_p99, o_p99)
    new_create = single_creates(args.new, k(20000))
    old_create = single_creates(args.baseline, k(20000))
    row("single term create at %d terms (median; baseline = whole-file write)" % k(20000), "s",
        new_create, old_create)
    row("16 concurrent model creates at %d models" % k(10000), "op/s",
        concurrent_model_creates(args.new, k(10000)),
        concurrent_model_creates(args.baseline, k(10000)), better="higher")
    nm, nt = keyword_search(args.new, k(50000), k(100000))
    om, ot = keyword_search(args.baseline, k(50000), k(100000))
    row("keyword search, %d models (median)" % k(50000), "s", nm, om)
    row("keyword search, %d terms (median)" % k(100000), "s", nt, ot)
    row("block-type import, %d new codes" % k(1000), "s", block_import(args.new, k(1000)),
        block_import(args.baseline, k(1000)))
    size, n_loaded, n_peak = memory(args.new, k(50000))
    _, o_loaded, o_peak = memory(args.baseline, k(50000))
    print("resident memory per byte of a %.1f MB models.json: loaded new %.1fx baseline %.1fx; "
          "peak after a write new %.1fx baseline %.1fx" % (size / 1e6, n_loaded, o_loaded, n_peak,
                                                          o_peak))
    translator.shutdown()


if __name__ == "__main__":
    sys.exit(main())
