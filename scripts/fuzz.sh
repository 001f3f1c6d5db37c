#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on its seed corpus
# (fuzz/corpus/<target>). Usage: scripts/fuzz.sh [seconds per target, default 20]
# New inputs the fuzzer finds go to a scratch copy, so the tree's corpus stays as committed; a crash
# leaves its input in the build folder and fails the script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
build=${MSV_BUILD_DIR:-$root/build}/fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMSV_FUZZ=ON >/dev/null
cmake --build "$build" -j "${MSV_JOBS:-$(nproc)}"
for target in pipl scene project png camera_record backface_record; do
    scratch="$build/corpus/$target"
    rm -rf "$scratch"
    mkdir -p "$scratch"
    cp "$root/fuzz/corpus/$target"/* "$scratch"/
    echo "fuzz_$target: ${seconds}s"
    (cd "$build" && UBSAN_OPTIONS=halt_on_error=1 "./fuzz/fuzz_$target" -max_total_time="$seconds" \
        -max_len=65536 -print_final_stats=0 "$scratch" 2>&1 | tail -3)
done
