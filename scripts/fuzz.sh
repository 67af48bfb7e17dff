#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time. Not part of CI.
#
#   scripts/fuzz.sh TARGET [seconds] [extra libFuzzer flags...]    (default: 300 seconds)
#
# TARGET is modelxml (model-XML reading, JSON tree, text fields, anchors), roomimage
# (configuration image reader, reports and diff), bodydecode (compile and publish bodies
# decoded from their text against through their value) or compileanswer (compile answers of
# rooms built from the input, against the image reader). Builds build-fuzz/fuzz/fuzz_TARGET with
# clang (FUZZ_CXX, default clang++-16, installed from Debian's packages when missing), keeps
# the growing corpus in build-fuzz/corpus/TARGET, seeded from fuzz/corpus/TARGET when that
# exists, from what build-fuzz/fuzz/seeds_TARGET writes when the target has such a program, and
# with fuzz/TARGET.dict when that exists, and writes crashes to build-fuzz/crashes/.
# A crash input is replayed with: build-fuzz/fuzz/fuzz_TARGET <file>
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: scripts/fuzz.sh TARGET [seconds] [libFuzzer flags...]}
seconds=${2:-300}
shift $(($# < 2 ? $# : 2))
build=$root/build-fuzz
cxx=${FUZZ_CXX:-clang++-16}

if ! command -v "$cxx" >/dev/null; then
  echo "installing clang 16 and its libFuzzer runtime" >&2
  apt-get install -y clang-16 libclang-rt-16-dev >&2
  cxx=clang++-16
fi

# libstdc++ 12 offers std::expected only to a compiler that announces the C++20 concepts
# feature level; clang 16 implements what <expected> needs but still announces the older one.
flags="-U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DSANITIZE=ON -DBUILD_FUZZ=ON -DBUILD_TESTS=OFF >/dev/null
ninja -C "$build" -j4 "fuzz_$target"
if ninja -C "$build" -t targets all | grep "^seeds_$target:" >/dev/null; then
  ninja -C "$build" -j4 "seeds_$target"
  "$build/fuzz/seeds_$target" "$build/seeds/$target"
fi

corpus=$build/corpus/$target
seeds=()
[[ -d $root/fuzz/corpus/$target ]] && seeds+=("$root/fuzz/corpus/$target")
[[ -d $build/seeds/$target ]] && seeds+=("$build/seeds/$target")
dict=()
[[ -f $root/fuzz/$target.dict ]] && dict+=("-dict=$root/fuzz/$target.dict")
mkdir -p "$corpus" "$build/crashes"
cd "$build/crashes"
"$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  "${dict[@]}" -artifact_prefix="$build/crashes/" "$@" "$corpus" "${seeds[@]}"
