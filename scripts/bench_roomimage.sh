#!/bin/sh
# Inspecting the reference room's image (alone, with the readable report, with the JSON report)
# beside reading the file and computing every frame's CRC, interleaved and repeated; prints the
# CPU-time medians and their ratios to the floor.
# Usage: scripts/bench_roomimage.sh [rounds]   (builds in build-bench with -DBUILD_BENCH=ON)
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON >/dev/null
ninja -C build-bench bench_roomimage >/dev/null
for _ in $(seq "${1:-3}"); do
  build-bench/bench/bench_roomimage --benchmark_repetitions=10 \
    --benchmark_enable_random_interleaving=true --benchmark_format=json 2>/dev/null | python3 -c '
import json, statistics, sys
runs = {}
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("run_type") == "iteration":
        runs.setdefault(b["run_name"], []).append(b["cpu_time"])
floor = statistics.median(runs["BM_ReadAndCrc"])
print("read+CRC %.0f us | " % floor + " | ".join(
    "%s %.0f us %.2fx" % (name[3:], statistics.median(runs[name]), statistics.median(runs[name]) / floor)
    for name in ("BM_Inspect", "BM_InspectTextReport", "BM_InspectJsonReport")))'
done
