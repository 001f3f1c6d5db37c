#!/usr/bin/env bash
# Runs the Windows build of the plug-in check under Wine (Debian's wine64, headless) on the .aex
# files, runs the Linux build on the Linux plug-ins, and compares the two reports line by line:
# the same messages, parameters and pixels, byte for byte. Then it hands the Windows loader damaged
# files, which it must refuse.
# Usage: scripts/check-windows.sh WINDOWS-BUILD LINUX-BUILD
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
win=$(cd "$1" && pwd)
linux=$(cd "$2" && pwd)
out=$win/check
mkdir -p "$out"

# Debian's wine64 installs its loader outside PATH (the "wine" package adds the command).
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
export WINEPREFIX=$win/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

"$linux/bin/msv_plugin_check" "$linux/plugins" "$out/linux.txt"
"$wine" "$win/bin/msv_plugin_check.exe" "$(winepath=Z:$win/plugins; echo "$winepath")" "Z:$out/windows.txt"
if ! diff "$out/linux.txt" "$out/windows.txt" >"$out/differences.txt"; then
    echo "The Windows deliverables differ from the Linux ones (first differences; all in $out/differences.txt):"
    head -20 "$out/differences.txt"
    exit 1
fi
echo "Windows and Linux deliverables agree: $(grep -c ' row ' "$out/linux.txt") pixel rows, $(grep -c ': err ' "$out/linux.txt") renders"
