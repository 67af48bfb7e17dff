#!/bin/sh
# PocketBase requests of the import's term matching (500 texts against 20,000 terms) and of the
# 20,000-term sync, against the tests' stand-in with 1 ms added to every answer
# (bench/pocketbase_paths_bench.cpp): this tree beside a baseline revision built from
# `git archive` with the same benchmark files, run in turns. Prints requests and wall time per
# operation for both, their ratios (baseline / this tree), and whether the answers are equal.
# Usage: scripts/bench_pocketbase_paths.sh [rounds, default 3]
#        (BASELINE_REF=<rev>, default: where this branch left main)
set -e
cd "$(dirname "$0")/.."
ref="${BASELINE_REF:-$(git merge-base HEAD main)}"
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
git archive "$ref" | tar -x -C "$base"
cp bench/pocketbase_paths_bench.cpp bench/import_model.h "$base/bench/"
grep -q bench_pocketbase_paths "$base/bench/CMakeLists.txt" || cat >>"$base/bench/CMakeLists.txt" <<'CMAKE'
add_executable(bench_pocketbase_paths pocketbase_paths_bench.cpp)
target_link_libraries(bench_pocketbase_paths PRIVATE service pocketbase testsupport
                      benchmark::benchmark)
CMAKE
for tree in "$base" .; do
  cmake -S "$tree" -B "$tree/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON \
    -DBUILD_TESTS=ON >/dev/null
  ninja -C "$tree/build-bench" bench_pocketbase_paths >/dev/null
done
echo "baseline: $(git rev-parse --short "$ref")   this tree: $(git rev-parse --short HEAD)$(git diff --quiet HEAD || echo ' (modified)')"
run() {
  "$1/build-bench/bench/bench_pocketbase_paths" --benchmark_format=json 2>/dev/null
}
for _ in $(seq "${1:-3}"); do
  old=$(run "$base")
  new=$(run .)
  python3 -c '
import json, sys
def figures(text):
    return {b["name"].split("/")[0][3:]: b for b in json.loads(text)["benchmarks"]}
old, new = figures(sys.argv[1]), figures(sys.argv[2])
for name in old:
    o, n = old[name], new[name]
    print("%-12s requests %6.0f -> %4.0f (%5.1fx)  wall %8.1f -> %7.1f ms (%5.1fx)  answers %s"
          % (name, o["requests"], n["requests"], o["requests"] / n["requests"],
             o["real_time"], n["real_time"], o["real_time"] / n["real_time"],
             "equal" if o["digest"] == n["digest"] else "DIFFER"))' "$old" "$new"
done
