#!/usr/bin/env bash
# Installs what is needed, builds everything but the tests and benchmarks (a release build: the
# deliverables, the plug-in check and mistvale) and runs the main job:
# `mistvale` renders the built-in demo scene, then runs the general plug-ins' commands on a scene of
# the same layers and renders the projection and back-face scenes. Extra arguments go to mistvale
# instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build=${MSV_BUILD_DIR:-$root/build/release}
jobs=${MSV_JOBS:-$(nproc)}  # MSV_JOBS: fewer on a shared machine, as for scripts/test.sh
# A new folder gets no tests and no benchmark; one that holds the tests (the test script's release pass
# renders the demo from its own) keeps them, and they are not built here.
options=(-DCMAKE_BUILD_TYPE=Release)
[ -f "$build/CMakeCache.txt" ] || options+=(-DMSV_BUILD_TESTS=OFF -DMSV_BUILD_BENCH=OFF)
cmake -S "$root" -B "$build" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build" -j "$jobs" --target demo
mistvale() { "$build/bin/mistvale" --plugins "$build/plugins" "$@"; }
if [ "$#" -gt 0 ]; then
    mistvale "$@"
    exit
fi
out=$root/out
scenes=$root/cli/scenes
mkdir -p "$out"
mistvale --out "$out"
# The fog helper links every 3D layer to the scene's master control layer; the depth helper builds
# "Vedev Comp" from the composition and a copy of it with the depth effect applied.
mistvale --scene "$scenes/demo-commands.json" --command "Apply Zaridirode To All Layers" \
    --out "$out/apply-zaridirode.png" --save-project "$out/apply-zaridirode.json"
mistvale --scene "$scenes/demo-commands.json" --command "Precompose Vedev" --composition "Vedev Comp" \
    --out "$out/precompose-vedev.png"
mistvale --scene "$scenes/demo-commands.json" --command "Precompose Vedev" --composition "Demo 2" \
    --out "$out/precompose-vedev-copy.png"
mistvale --scene "$scenes/projection-tilted.json" --out "$out/projection.png"
mistvale --scene "$scenes/backside.json" --out "$out/backside.png"
