#!/bin/sh
# Compile of the reference room to its answer's JSON text beside the floor for the same image,
# interleaved and repeated; prints the medians, the minima and their ratios.
# Usage: scripts/bench_compile.sh [rounds]   (needs a build with -DBUILD_BENCH=ON in build-bench)
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON >/dev/null
ninja -C build-bench bench_compile >/dev/null
for _ in $(seq "${1:-3}"); do
  build-bench/bench/bench_compile --benchmark_filter='Floor|CompileToJson' \
    --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true \
    --benchmark_format=json 2>/dev/null | python3 -c '
import json, statistics, sys
runs = {}
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("run_type") == "iteration":
        runs.setdefault(b["run_name"], []).append(b["real_time"])
c, f = runs["BM_CompileToJson"], runs["BM_Floor"]
print("compile median %.0f us min %.0f | floor median %.0f us min %.0f | ratio of medians %.2f, of minima %.2f"
      % (statistics.median(c), min(c), statistics.median(f), min(f),
         statistics.median(c) / statistics.median(f), min(c) / min(f)))'
done
