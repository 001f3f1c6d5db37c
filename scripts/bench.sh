#!/usr/bin/env bash
# Installs what is needed, builds the release configuration (the options a shipped plug-in uses,
# no sanitizers) and runs the benchmarks. Extra arguments go to mistvale_bench, e.g.
# --benchmark_filter=Fog/8bit or --benchmark_repetitions=3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# OpenCV is the projection benchmark's baseline only: the build and the tests never need it.
if ! dpkg -s libopencv-dev >/dev/null 2>&1; then
    if [ "$(id -u)" -eq 0 ]; then apt-get install -y --no-install-recommends libopencv-dev; else sudo apt-get install -y --no-install-recommends libopencv-dev; fi
fi
build=${MSV_BUILD_DIR:-$root/build/release}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMSV_BUILD_TESTS=OFF -DMSV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target mistvale_bench
exec "$build/bin/mistvale_bench" --benchmark_min_time=0.5 "$@"
