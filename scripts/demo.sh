#!/usr/bin/env bash
# Installs what is needed, builds the plug-ins and mistvale (release options, no tests, no
# benchmark) and runs the main job:
# `mistvale` renders the built-in demo scene. Extra arguments go to mistvale.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build=${MSV_BUILD_DIR:-$root/build/release}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMSV_BUILD_TESTS=OFF -DMSV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"
mkdir -p "$root/out"
if [ "$#" -eq 0 ]; then set -- --out "$root/out"; fi
"$build/bin/mistvale" --plugins "$build/plugins" "$@"
