#!/usr/bin/env python3
"""Builds the Debian package from a build directory and runs what it holds, never installing it.

Usage: check_package.py [--throwaway] CPACK BUILD_DIR [OUT_DIR]

The package of the build directory's programs is made by CPack into OUT_DIR (default: a
scratch directory, removed afterwards) and extracted with dpkg -x. Then: its control fields
(version; library dependencies found by dpkg-shlibdeps); `--version` of both programs; its
service units through systemd-analyze (verify against the extracted tree, exposure level at
most 2.0); and the server named by the unit's ExecStart, started with the unit's environment
file in development mode (its data directory and port overridden), answering GET /api/health
and stopping with status 0 on SIGTERM.

--throwaway (the test suite's package of its sanitized programs): quick compression, programs
left unstripped and no library dependencies computed, which dpkg-shlibdeps takes half a minute
to do on those programs; the dependencies are then not checked.
"""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

PACKAGE = "roomhost-studio"
UNIT = f"lib/systemd/system/{PACKAGE}.service"
UNITS = [UNIT, f"lib/systemd/system/{PACKAGE}-provision.service"]
MAX_EXPOSURE = "20"  # systemd-analyze's threshold is ten times the exposure level


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def run(args, stderr_too=False, **kwargs):
    """Standard output (and error, with stderr_too) of a command that must succeed."""
    result = subprocess.run(args, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        fail(f"{' '.join(args)} exited {result.returncode}:\n{result.stdout}{result.stderr}")
    return result.stdout + (result.stderr if stderr_too else "")


THROWAWAY = ["-D", "CPACK_DEBIAN_COMPRESSION_TYPE=zstd", "-D", "CPACK_STRIP_FILES=OFF",
             "-D", "CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF"]


def build_package(cpack, build_dir, out_dir, throwaway):
    run([cpack, "--config", os.path.join(build_dir, "CPackConfig.cmake"), "-B", out_dir]
        + (THROWAWAY if throwaway else []))
    debs = [f for f in os.listdir(out_dir) if f.endswith(".deb")]
    if len(debs) != 1:
        fail(f"expected one package in {out_dir}, found {debs}")
    return os.path.join(out_dir, debs[0])


def unit_values(root, unit, key):
    with open(os.path.join(root, unit), encoding="utf-8") as f:
        return [line.split("=", 1)[1].strip() for line in f if line.startswith(key + "=")]


def environment_file(path):
    """The variables of a systemd environment file written in the plain form (NAME=value)."""
    env = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            m = re.fullmatch(r"([A-Z][A-Z0-9_]*)=([^\"'\\\s$]*)", line)
            if not m:
                fail(f"{path}: not a plain NAME=value line: {line!r}")
            env[m.group(1)] = m.group(2)
    return env


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def check_dependencies(deb):
    depends = run(["dpkg-deb", "-f", deb, "Depends"])
    for library in ("libc6", "libcurl4", "libssl3", "libexpat1", "libstdc++6",
                    "libboost-json1.81.0", "libboost-url1.81.0"):
        if library not in depends:
            fail(f"Depends lacks {library}: {depends}")
    print(f"Depends: {depends.strip()}")


def check_versions(root, version):
    for program, path in (("server", f"usr/libexec/{PACKAGE}/server"), ("roomimage", "usr/bin/roomimage")):
        out = run([os.path.join(root, path), "--version"], env={"ASAN_OPTIONS": "detect_leaks=0"})
        if out != f"{program} {version}\n":
            fail(f"{path} --version printed {out!r}, the package is {version}")


def check_units(root):
    # verify loads the units' dependencies (sysinit.target, ...) from under the root too.
    units = os.path.join(root, "lib/systemd/system")
    run(["cp", "-rn", "/lib/systemd/system/.", units])
    for unit in UNITS:
        # It warns of unknown keys and unreadable values and goes on: any word from it fails.
        out = run(["systemd-analyze", "verify", f"--root={root}", os.path.join(root, unit)],
                  stderr_too=True)
        if out:
            fail(f"systemd-analyze verify {unit}:\n{out}")
        out = run(["systemd-analyze", "security", "--offline=true", f"--root={root}",
                   f"--threshold={MAX_EXPOSURE}", os.path.join(root, unit)])
        print(out.strip().splitlines()[-1])


def check_service_runs(root, scratch):
    (exec_start,) = unit_values(root, UNIT, "ExecStart")
    (env_file,) = unit_values(root, UNIT, "EnvironmentFile")
    env = environment_file(root + env_file)
    admin_list = env.get("ADMIN_CONFIG_PATH", "")
    if admin_list.startswith("/"):
        if not os.path.isfile(root + admin_list):
            fail(f"ADMIN_CONFIG_PATH={admin_list} is not in the package")
        env["ADMIN_CONFIG_PATH"] = root + admin_list
    port = free_port()
    work = os.path.join(scratch, "state")
    os.makedirs(work)
    env.update({"APP_ENV": "development", "DATA_DIR": os.path.join(scratch, "data"),
                "PORT": str(port), "ASAN_OPTIONS": "detect_leaks=0"})
    log = open(os.path.join(scratch, "server.log"), "w+")
    server = subprocess.Popen([root + exec_start], cwd=work, env=env, stdout=log, stderr=log)
    try:
        deadline = time.monotonic() + 60
        while True:
            if server.poll() is not None:
                log.seek(0)
                fail(f"the server exited with {server.returncode}:\n{log.read()}")
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/api/health", timeout=5) as r:
                    body = json.load(r)
                    break
            except OSError:
                if time.monotonic() > deadline:
                    fail("no answer from /api/health within 60 s")
                time.sleep(0.2)
        if body != {"env": "development", "status": "ok"}:
            fail(f"unexpected health answer {body}")
        server.send_signal(signal.SIGTERM)
        status = server.wait(timeout=30)
        if status != 0:
            fail(f"the server exited {status} after SIGTERM")
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
    print(f"health: {body}")


def main():
    args = sys.argv[1:]
    throwaway = bool(args) and args[0] == "--throwaway"
    if throwaway:
        args = args[1:]
    if len(args) not in (2, 3):
        fail(__doc__)
    cpack, build_dir = args[:2]
    scratch = tempfile.mkdtemp(prefix="package_check_")
    out_dir = args[2] if len(args) == 3 else os.path.join(scratch, "out")
    try:
        deb = build_package(cpack, build_dir, out_dir, throwaway)
        root = os.path.join(scratch, "root")
        run(["dpkg", "-x", deb, root])
        if not throwaway:
            check_dependencies(deb)
        check_versions(root, run(["dpkg-deb", "-f", deb, "Version"]).strip())
        check_units(root)
        check_service_runs(root, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("package checked" + (f": {deb}" if len(args) == 3 else ""))


if __name__ == "__main__":
    main()
