#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on its seed corpus
# (fuzz/corpus/<target>). Usage: scripts/fuzz.sh [seconds per target, default 20]
# New inputs the fuzzer finds go to a scratch copy, so the tree's corpus stays as committed; a crash
# leaves its input in the build folder and fails the script. The targets run MSV_JOBS at a time (default:
# every core; a fuzzer is one process), each its full time; their output is printed in order.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
jobs=${MSV_JOBS:-$(nproc)}
build=${MSV_BUILD_DIR:-$root/build}/fuzz
# Line tables only: a crash's stack keeps its files and lines, and the build writes far less.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMSV_FUZZ=ON \
    -DMSV_DEBUG_INFO=1 >/dev/null
cmake --build "$build" -j "$jobs"

# fuzz TARGET: one target on a scratch copy of its corpus; its output goes to its log.
fuzz() {
    local target=$1 scratch="$build/corpus/$1"
    rm -rf "$scratch"
    mkdir -p "$scratch"
    cp "$root/fuzz/corpus/$target"/* "$scratch"/
    (cd "$build" && UBSAN_OPTIONS=halt_on_error=1 "./fuzz/fuzz_$target" -max_total_time="$seconds" \
        -max_len=65536 -print_final_stats=0 "$scratch" 2>&1 | tail -3)
}

targets=(pipl scene project png camera_record backface_record)
pids=()
failed=0
for i in "${!targets[@]}"; do
    if ((i >= jobs)); then
        wait "${pids[i - jobs]}" || failed=1
    fi
    fuzz "${targets[i]}" >"$build/fuzz_${targets[i]}.log" 2>&1 &
    pids+=($!)
done
for i in "${!targets[@]}"; do
    ((i < ${#targets[@]} - jobs)) || wait "${pids[i]}" || failed=1
    echo "fuzz_${targets[i]}: ${seconds}s"
    cat "$build/fuzz_${targets[i]}.log"
done
exit "$failed"
