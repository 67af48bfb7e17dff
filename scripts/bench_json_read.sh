#!/bin/sh
# Reading request bodies (bench/json_read_bench.cpp) in this tree beside a baseline revision
# built from `git archive` with the same benchmark files, run in turns; prints the medians of
# each round and their ratios (this tree / baseline).
# Usage: scripts/bench_json_read.sh [baseline revision, default main] [rounds, default 3]
set -e
cd "$(dirname "$0")/.."
base_rev="${1:-main}"
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
git archive "$base_rev" | tar -x -C "$base"
cp bench/json_read_bench.cpp bench/model_file.h bench/reference_room.h "$base/bench/"
grep -q bench_json_read "$base/bench/CMakeLists.txt" || cat >>"$base/bench/CMakeLists.txt" <<'CMAKE'
add_executable(bench_json_read json_read_bench.cpp)
target_link_libraries(bench_json_read PRIVATE domain modelxml benchmark::benchmark)
CMAKE
for tree in "$base" .; do
  cmake -S "$tree" -B "$tree/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON >/dev/null
  ninja -C "$tree/build-bench" bench_json_read >/dev/null
done
medians() {
  "$1/build-bench/bench/bench_json_read" --benchmark_repetitions=7 --benchmark_format=json \
    2>/dev/null | python3 -c '
import json, statistics, sys
runs = {}
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("run_type") == "iteration":
        runs.setdefault(b["run_name"], []).append(b["cpu_time"])
print(json.dumps({k: statistics.median(v) for k, v in runs.items()}))'
}
for _ in $(seq "${2:-3}"); do
  old=$(medians "$base")
  new=$(medians .)
  python3 -c '
import json, sys
old, new = json.loads(sys.argv[1]), json.loads(sys.argv[2])
print(" | ".join("%s %.2f" % (k[3:], new[k] / old[k]) for k in old))' "$old" "$new"
done
