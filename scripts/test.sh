#!/usr/bin/env bash
# Installs what is needed, builds everything with the sanitizers and runs every test:
# the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, then the tests
# that run the host's worker pool again under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc)

asan=${MSV_BUILD_DIR:-$root/build}/asan
cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMSV_SANITIZE=ON -DMSV_BUILD_BENCH=OFF >/dev/null
cmake --build "$asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$asan" --output-on-failure -j "$jobs"

tsan=${MSV_BUILD_DIR:-$root/build}/tsan
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMSV_TSAN=ON -DMSV_BUILD_BENCH=OFF >/dev/null
cmake --build "$tsan" -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir "$tsan" --output-on-failure -j "$jobs" -L threads
