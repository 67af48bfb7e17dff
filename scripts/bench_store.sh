#!/bin/sh
# The development store under load through the running server: this tree's server beside a
# baseline built from another revision (default: where this branch left main), on the same
# generated data in one run; prints both figures and their ratio for each target.
# Usage: scripts/bench_store.sh [scale]   (scale 1.0 = the full sizes; BASELINE_REF=<rev>)
set -e
cd "$(dirname "$0")/.."
ref="${BASELINE_REF:-$(git merge-base HEAD main)}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build server >/dev/null
rm -rf build-baseline/src && mkdir -p build-baseline/src
git archive "$ref" | tar -x -C build-baseline/src
cmake -S build-baseline/src -B build-baseline/out -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build-baseline/out server >/dev/null
echo "baseline: $ref"
python3 scripts/bench_store.py build/server build-baseline/out/server --scale "${1:-1.0}"
