#!/usr/bin/env bash
# Installs what is needed, builds everything with the sanitizers and runs every test:
# the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, then the tests
# that run the host's worker pool again under ThreadSanitizer. Warnings are errors here. Before the
# tests the Windows deliverables are cross-built (their .aex files are checked by the property-list
# tests, and the sanitizer build has already written their resource scripts), and after the first
# pass they are run under Wine and compared with the Linux build. Between the two sanitizer passes,
# the shipped configuration: a plain release build (the flags of a user's or packager's build), its
# tests of output bits (kernels, tables, renders against independent models) and the demo render.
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

# build NAME DIR TARGETS CMAKE-OPTIONS...: configures and builds TARGETS (a space-separated list; all when
# empty) quietly (compiler messages still show). The tests' own code unoptimised in every tree: it
# compiles three times faster, and what they check is compiled as the tree's plug-ins are.
build() {
    local name=$1 dir=$2 targets=$3 buildStart=$SECONDS buildCpu
    cpu
    buildCpu=$CPU
    shift 3
    echo "== $name: building in $dir"
    cmake -S "$root" -B "$dir" -G Ninja -DMSV_BUILD_BENCH=OFF -DMSV_WERROR=ON -DMSV_TEST_OPTIMIZE=0 "$@" >/dev/null
    # shellcheck disable=SC2086 # one word per target
    cmake --build "$dir" -j "$jobs" ${targets:+--target $targets} | { grep -v '^\[[0-9]*/[0-9]*\] ' || true; }
    phase "$name build" "$buildStart" "$buildCpu"
}

# The sanitizer trees: line tables only (reports keep file and line, the build writes far less) and
# -O1 everywhere, which compiles about a third faster than -O2 and is what the sanitizers are made for;
# the optimisation that ships is checked by the release pass.
sanitizerOptions=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMSV_DEBUG_INFO=1 -DMSV_OPTIMIZE=1)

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

# check NAME LOG COMMAND...: a check that passes or fails as a whole, its output kept in LOG (the end of
# it printed when it fails); one test and one line in the summary.
check() {
    local name=$1 log=$2 checkStart=$SECONDS checkCpu checkFailed=0
    shift 2
    cpu
    checkCpu=$CPU
    echo "== $name (log: $log)"
    "$@" >"$log" 2>&1 || {
        checkFailed=1
        tail -100 "$log"
    }
    total=$((total + 1))
    failed=$((failed + checkFailed))
    cpu
    summary+=("$(printf '%-20s %5d tests, %3d failed, %4d s, %5d s CPU' "$name:" 1 "$checkFailed" \
        $((SECONDS - checkStart)) $((CPU - checkCpu)))")
}

windows=$base/windows
asan=$base/asan
build "asan+ubsan" "$asan" "" "${sanitizerOptions[@]}" -DMSV_SANITIZE=ON \
    -DMSV_WINDOWS_PLUGIN_DIR="$windows/plugins"

echo "== windows: building in $windows"
windowsStart=$SECONDS
cpu
windowsCpu=$CPU
MSV_RC_DIR=$asan/rc "$root/scripts/build-windows.sh" "$windows"
phase "windows build" "$windowsStart" "$windowsCpu"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run "asan+ubsan" "$asan"

# The Windows build under Wine against the Linux build of the first pass: one check, one line.
check "windows (wine)" "$windows/check-log.txt" "$root/scripts/check-windows.sh" "$windows" "$asan"
unset ASAN_OPTIONS UBSAN_OPTIONS

# The shipped configuration: a plain release build with nothing added to the compiler's flags but
# warnings as errors (the tests' own code apart, unoptimised), only the programs with tests labelled
# `bits` and the demo's targets. Their tests, then the demo render as scripts/demo.sh runs it.
# Where the processor has AVX2 the plug-ins render in that form; the bits tests then run a second time
# on an emulated processor without it, so that the baseline form they take elsewhere is checked too.
emulator=""
if [ "$(uname -m)" = x86_64 ] && grep -qw avx2 /proc/cpuinfo; then
    emulator="qemu-x86_64 -cpu Westmere"
fi
release=$base/release
build "release" "$release" "bits_tests demo" -DCMAKE_BUILD_TYPE=Release -DMSV_BASELINE_EMULATOR="$emulator"
run "release (bits)" "$release" -L bits
check "release (demo)" "$release/demo-log.txt" env MSV_BUILD_DIR="$release" MSV_JOBS="$jobs" "$root/scripts/demo.sh"

tsan=$base/tsan
# Only the programs with tests labelled `threads` and what they load.
build "tsan" "$tsan" threads_tests "${sanitizerOptions[@]}" -DMSV_TSAN=ON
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
