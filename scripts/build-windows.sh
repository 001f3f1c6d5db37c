#!/usr/bin/env bash
# Builds the Windows x64 deliverables (<deliverable>.aex) and the Windows build of the plug-in check
# with Debian's mingw-w64 cross compiler:
#   1. a native build writes every deliverable's resource script (the tools that write them run here);
#   2. the cross build compiles each .aex with its PIPL resource from that script.
# Usage: scripts/build-windows.sh [BUILD-FOLDER]   (default: $MSV_BUILD_DIR/windows, else build/windows)
# The .aex files land in BUILD-FOLDER/plugins, msv_plugin_check.exe in BUILD-FOLDER/bin.
# MSV_RC_DIR: the rc folder of a native build of this tree that is already built (any configuration
# writes the same scripts); step 1 is then skipped (scripts/test.sh passes its sanitizer build's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
out=${1:-${MSV_BUILD_DIR:-$root/build}/windows}
jobs=${MSV_JOBS:-$(nproc)}

quiet() { { grep -v '^\[[0-9]*/[0-9]*\] ' || true; }; }

rcDir=${MSV_RC_DIR:-}
if [ -z "$rcDir" ]; then
    rc=$out/resource-scripts
    cmake -S "$root" -B "$rc" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMSV_BUILD_TESTS=OFF -DMSV_BUILD_BENCH=OFF >/dev/null
    cmake --build "$rc" -j "$jobs" --target msv_resource_scripts | quiet
    rcDir=$rc/rc
fi

cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMSV_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DMSV_RC_DIR="$rcDir" >/dev/null
cmake --build "$out" -j "$jobs" | quiet
echo "Windows deliverables in $out/plugins:" $(cd "$out/plugins" && ls *.aex)
