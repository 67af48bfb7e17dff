#!/usr/bin/env bash
# Fuzzes the model-XML package (reader, JSON tree, text fields, anchors) with libFuzzer for a
# bounded time. Not part of CI.
#
#   scripts/fuzz_modelxml.sh [seconds] [extra libFuzzer flags...]    (default: 300 seconds)
#
# Builds in build-fuzz/ with clang 16 (installed from Debian's packages when missing), keeps
# the growing corpus in build-fuzz/corpus/modelxml and writes crashes to build-fuzz/crashes/.
# A crash input is replayed with: build-fuzz/fuzz/fuzz_modelxml <file>
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
shift || true
build=$root/build-fuzz
cxx=clang++-16

if ! command -v "$cxx" >/dev/null; then
  echo "installing clang 16 and its libFuzzer runtime" >&2
  apt-get install -y clang-16 libclang-rt-16-dev >&2
fi

# libstdc++ 12 offers std::expected only to a compiler that announces the C++20 concepts
# feature level; clang 16 implements what <expected> needs but still announces the older one.
flags="-U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DSANITIZE=ON -DBUILD_FUZZ=ON -DBUILD_TESTS=OFF >/dev/null
ninja -C "$build" -j4 fuzz_modelxml

corpus=$build/corpus/modelxml
mkdir -p "$corpus" "$build/crashes"
cd "$build/crashes"
"$build/fuzz/fuzz_modelxml" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  -dict="$root/fuzz/modelxml.dict" -artifact_prefix="$build/crashes/" "$@" \
  "$corpus" "$root/fuzz/corpus/modelxml"
