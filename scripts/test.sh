#!/usr/bin/env bash
# Installs what is needed, builds everything with the sanitizers and runs every test:
# the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, then the tests
# that run the host's worker pool again under ThreadSanitizer. Warnings are errors here. Before them
# the Windows deliverables are cross-built (their .aex files are checked by the property-list tests),
# and after the first pass they are run under Wine and compared with the Linux build.
# Each pass's full test log is kept in its build folder; the failures are printed, and the
# script ends with one line per pass and the total.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=${MSV_JOBS:-$(nproc)}  # MSV_JOBS: fewer on a shared machine
base=${MSV_BUILD_DIR:-$root/build}
start=$SECONDS
summary=()
total=0
failed=0

# build NAME DIR CMAKE-OPTIONS...: configures and builds quietly (compiler messages still show).
build() {
    local name=$1 dir=$2
    shift 2
    echo "== $name: building in $dir"
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMSV_BUILD_BENCH=OFF -DMSV_WERROR=ON \
        "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" | { grep -v '^\[[0-9]*/[0-9]*\] ' || true; }
}

# run NAME DIR CTEST-OPTIONS...: runs the tests, prints the failures, and adds the pass to the summary.
run() {
    local name=$1 dir=$2 log=$2/test-log.txt passStart=$SECONDS rc=0
    shift 2
    echo "== $name: running the tests (log: $log)"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" >"$log" 2>&1 || rc=$?
    local line count bad
    line=$(grep -E '^[0-9]+% tests passed' "$log" | tail -1 || true)
    count=$(sed -nE 's/.* out of ([0-9]+)$/\1/p' <<<"$line")
    bad=$(sed -nE 's/.*, ([0-9]+) tests? failed.*/\1/p' <<<"$line")
    count=${count:-0}
    bad=${bad:-0}
    if ((rc != 0)); then
        # Everything from the first failure's output on: the failed tests and the list of them.
        grep -nE '(Failed|\*\*\*Exception|\*\*\*Timeout|Not Run)' "$log" | head -50 || true
        sed -n '/The following tests FAILED/,$p' "$log"
        ((bad == 0)) && bad=1
    fi
    total=$((total + count))
    failed=$((failed + bad))
    summary+=("$(printf '%-20s %5d tests, %3d failed, %4d s' "$name:" "$count" "$bad" $((SECONDS - passStart)))")
}

windows=$base/windows
echo "== windows: building in $windows"
"$root/scripts/build-windows.sh" "$windows"

asan=$base/asan
build "asan+ubsan" "$asan" -DMSV_SANITIZE=ON -DMSV_WINDOWS_PLUGIN_DIR="$windows/plugins"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run "asan+ubsan" "$asan"

# The Windows build under Wine against the Linux build of the first pass: one check, one line.
echo "== windows: running the deliverables under Wine (log: $windows/check-log.txt)"
wineStart=$SECONDS
if "$root/scripts/check-windows.sh" "$windows" "$asan" >"$windows/check-log.txt" 2>&1; then
    wineFailed=0
else
    wineFailed=1
    cat "$windows/check-log.txt"
fi
total=$((total + 1))
failed=$((failed + wineFailed))
summary+=("$(printf '%-20s %5d tests, %3d failed, %4d s' "windows (wine):" 1 "$wineFailed" $((SECONDS - wineStart)))")
unset ASAN_OPTIONS UBSAN_OPTIONS

tsan=$base/tsan
build "tsan" "$tsan" -DMSV_TSAN=ON
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run "tsan (threads)" "$tsan" -L threads

# The fuzz targets, a few seconds each on their seed corpus, so that a regression in a reader shows.
fuzzStart=$SECONDS
fuzzFailed=0
echo "== fuzz: building and running (log: $base/fuzz/fuzz-log.txt)"
mkdir -p "$base/fuzz"
MSV_BUILD_DIR=$base "$root/scripts/fuzz.sh" 12 >"$base/fuzz/fuzz-log.txt" 2>&1 || { fuzzFailed=1; tail -40 "$base/fuzz/fuzz-log.txt"; }
failed=$((failed + fuzzFailed))
summary+=("$(printf '%-20s %5d targets, %2d failed, %4d s' "fuzz:" 5 "$fuzzFailed" $((SECONDS - fuzzStart)))")

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
printf '%-20s %5d tests, %3d failed, %4d s (builds included)\n' "total:" "$total" "$failed" $((SECONDS - start))
((failed == 0))
