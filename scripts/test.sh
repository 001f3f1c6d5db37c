#!/usr/bin/env bash
# Installs what is needed, builds everything with the sanitizers and runs every test:
# the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, then the tests
# that run the host's worker pool again under ThreadSanitizer. Warnings are errors here. Before the
# tests the Windows deliverables are cross-built (their .aex files are checked by the property-list
# tests, and the sanitizer build has already written their resource scripts), and after the first
# pass they are run under Wine and compared with the Linux build.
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

# cpu: sets CPU to the CPU seconds (user and system) of every finished child so far, for the figures
# per phase. `times` must run in this shell: a subshell counts only its own children.
timesFile=$(mktemp)
trap 'rm -f "$timesFile"' EXIT
cpu() {
    times >"$timesFile"
    CPU=$(awk 'NR == 2 { split($0, t, /[ms ]+/); printf "%d", t[1] * 60 + t[2] + t[3] * 60 + t[4] }' "$timesFile")
}

# phase NAME START-SECONDS START-CPU: a summary line for a phase without tests (a build).
phase() {
    cpu
    summary+=("$(printf '%-20s %24s %4d s, %5d s CPU' "$1:" "" $((SECONDS - $2)) $((CPU - $3)))")
}

# build NAME DIR TARGET CMAKE-OPTIONS...: configures and builds TARGET (all when empty) quietly (compiler
# messages still show). Line tables only: reports keep file and line, the build writes far less. The
# tests' own code unoptimised: it compiles three times faster, and the plug-ins and host stay -O2.
build() {
    local name=$1 dir=$2 target=$3 buildStart=$SECONDS buildCpu
    cpu
    buildCpu=$CPU
    shift 3
    echo "== $name: building in $dir"
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMSV_BUILD_BENCH=OFF -DMSV_WERROR=ON \
        -DMSV_DEBUG_INFO=1 -DMSV_TEST_OPTIMIZE=0 "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" ${target:+--target "$target"} | { grep -v '^\[[0-9]*/[0-9]*\] ' || true; }
    phase "$name build" "$buildStart" "$buildCpu"
}

# run NAME DIR CTEST-OPTIONS...: runs the tests, prints the failures, and adds the pass to the summary.
# A ctest entry of a GoogleTest program is a whole test suite (tests/CMakeLists.txt) and leaves its
# gtest report in DIR/test-results: the tests are counted from those reports, each other entry as one,
# and so are the failures (at least one per failed entry: a crash leaves no report).
run() {
    local name=$1 dir=$2 log=$2/test-log.txt passStart=$SECONDS passCpu rc=0
    cpu
    passCpu=$CPU
    shift 2
    echo "== $name: running the tests (log: $log)"
    rm -rf "$dir/test-results"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" >"$log" 2>&1 || rc=$?
    local line runs bad reports inReports count failedInReports
    line=$(grep -E '^[0-9]+% tests passed' "$log" | tail -1 || true)
    runs=$(sed -nE 's/.* out of ([0-9]+)$/\1/p' <<<"$line")
    bad=$(sed -nE 's/.*, ([0-9]+) tests? failed.*/\1/p' <<<"$line")
    runs=${runs:-0}
    bad=${bad:-0}
    reports=$(find "$dir/test-results" -name '*.xml' 2>/dev/null | wc -l)
    inReports=$(cat "$dir"/test-results/*.xml 2>/dev/null |
        sed -nE 's/^<testsuites tests="([0-9]+)".*/\1/p' | awk '{ n += $1 } END { print n + 0 }')
    failedInReports=$(cat "$dir"/test-results/*.xml 2>/dev/null |
        sed -nE 's/^<testsuites tests="[0-9]+" failures="([0-9]+)".*/\1/p' | awk '{ n += $1 } END { print n + 0 }')
    count=$((runs - reports + inReports))
    ((failedInReports > bad)) && bad=$failedInReports
    if ((rc != 0)); then
        # Everything from the first failure's output on: the failed tests and the list of them.
        grep -nE '(Failed|\*\*\*Exception|\*\*\*Timeout|Not Run)' "$log" | head -50 || true
        sed -n '/The following tests FAILED/,$p' "$log"
        # An entry runs a whole suite: the tests that failed in it, by name.
        sed -nE 's/^\[  FAILED  \] ([^0-9][^ ]*).*/  failed: \1/p' "$log" | sort -u | head -50 || true
        ((bad == 0)) && bad=1
    fi
    total=$((total + count))
    failed=$((failed + bad))
    cpu
    summary+=("$(printf '%-20s %5d tests, %3d failed, %4d s, %5d s CPU (%d runs)' "$name:" "$count" "$bad" \
        $((SECONDS - passStart)) $((CPU - passCpu)) "$runs")")
}

windows=$base/windows
asan=$base/asan
build "asan+ubsan" "$asan" "" -DMSV_SANITIZE=ON -DMSV_WINDOWS_PLUGIN_DIR="$windows/plugins"

echo "== windows: building in $windows"
windowsStart=$SECONDS
cpu
windowsCpu=$CPU
MSV_RC_DIR=$asan/rc "$root/scripts/build-windows.sh" "$windows"
phase "windows build" "$windowsStart" "$windowsCpu"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run "asan+ubsan" "$asan"

# The Windows build under Wine against the Linux build of the first pass: one check, one line.
echo "== windows: running the deliverables under Wine (log: $windows/check-log.txt)"
wineStart=$SECONDS
cpu
wineCpu=$CPU
if "$root/scripts/check-windows.sh" "$windows" "$asan" >"$windows/check-log.txt" 2>&1; then
    wineFailed=0
else
    wineFailed=1
    cat "$windows/check-log.txt"
fi
total=$((total + 1))
failed=$((failed + wineFailed))
cpu
summary+=("$(printf '%-20s %5d tests, %3d failed, %4d s, %5d s CPU' "windows (wine):" 1 "$wineFailed" \
    $((SECONDS - wineStart)) $((CPU - wineCpu)))")
unset ASAN_OPTIONS UBSAN_OPTIONS

tsan=$base/tsan
# Only the programs with tests labelled `threads` and what they load.
build "tsan" "$tsan" threads_tests -DMSV_TSAN=ON
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run "tsan (threads)" "$tsan" -L threads

# The fuzz targets, a few seconds each on their seed corpus, so that a regression in a reader shows.
fuzzStart=$SECONDS
cpu
fuzzCpu=$CPU
fuzzFailed=0
echo "== fuzz: building and running (log: $base/fuzz/fuzz-log.txt)"
mkdir -p "$base/fuzz"
MSV_BUILD_DIR=$base "$root/scripts/fuzz.sh" 12 >"$base/fuzz/fuzz-log.txt" 2>&1 || { fuzzFailed=1; tail -40 "$base/fuzz/fuzz-log.txt"; }
failed=$((failed + fuzzFailed))
cpu
summary+=("$(printf '%-20s %5d targets, %2d failed, %4d s, %5d s CPU' "fuzz:" 6 "$fuzzFailed" \
    $((SECONDS - fuzzStart)) $((CPU - fuzzCpu)))")

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
cpu
printf '%-20s %5d tests, %3d failed, %4d s, %5d s CPU (builds included)\n' "total:" "$total" "$failed" \
    $((SECONDS - start)) "$CPU"
((failed == 0))
