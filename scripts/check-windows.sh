#!/usr/bin/env bash
# Runs the Windows build of the plug-in check under Wine (Debian's wine64, headless) on the .aex
# files, runs the Linux build on the Linux plug-ins, and compares the two reports line by line:
# the same messages, parameters, menus and pixels, byte for byte, but for the one intended difference:
# the back-face effect is version 2.5.3 on Windows (0x00129E03 = 1220099) and 2.5.6 elsewhere
# (0x0012B603 = 1226243), in its property list and its About text. Then it hands the Windows loader
# damaged files, which it must refuse.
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
"$wine" "$win/bin/msv_plugin_check.exe" "Z:$win/plugins" "Z:$out/windows.txt"
# The Linux report with the Windows version of the back-face effect: exactly two lines change.
sed -e '/^MSV_Reversa: name /s/, version 1226243,/, version 1220099,/' \
    -e '/^MSV_Reversa: about err 0: Reversa /s/ 2\.5\.6$/ 2.5.3/' "$out/linux.txt" >"$out/expected.txt"
changed=$(diff "$out/linux.txt" "$out/expected.txt" | grep -c '^>' || true)
if [ "$changed" != 2 ]; then
    echo "the Linux report does not carry the back-face effect's version 2.5.6 where expected ($changed lines changed)"
    exit 1
fi
if ! diff "$out/expected.txt" "$out/windows.txt" >"$out/differences.txt"; then
    echo "The Windows deliverables differ from the Linux ones (first differences; all in $out/differences.txt):"
    head -20 "$out/differences.txt"
    exit 1
fi

# Damaged copies of a deliverable and DLLs without the resource or the entry: each must be refused.
bad=$out/refused
rm -rf "$bad" && mkdir -p "$bad"
good=$win/plugins/MSV_Depth.aex
head -c 1000 "$good" >"$bad/truncated.aex"
cp "$good" "$bad/header-offset.aex"
printf '\xf0\xff\xff\x7f' | dd of="$bad/header-offset.aex" bs=1 seek=60 conv=notrunc status=none
# The root directory's first entry (16 bytes into .rsrc) made to point back at the root.
rsrc=$((16#$(x86_64-w64-mingw32-objdump -h "$good" | awk '$2 == ".rsrc" { print $6 }')))
cp "$good" "$bad/resource-loop.aex"
printf '\x00\x00\x00\x80' | dd of="$bad/resource-loop.aex" bs=1 seek=$((rsrc + 20)) conv=notrunc status=none
cp "$win/check/msv_check_without_resource.aex" "$win/check/msv_check_without_entry.aex" "$bad/"
"$wine" "$win/bin/msv_plugin_check.exe" --refuse "Z:$bad/truncated.aex" "Z:$bad/header-offset.aex" \
    "Z:$bad/resource-loop.aex" "Z:$bad/msv_check_without_resource.aex" "Z:$bad/msv_check_without_entry.aex" \
    | tr -d '\r' | tee "$out/refused.txt"
for expected in "section table (.*) runs past the end of the file (1000 bytes)" "header offset 2147483632 lies outside" "loop in the resource tree" \
    "no resource directory" "has no entry point \"EntryPointFunc\""; do
    grep -q "$expected" "$out/refused.txt" || { echo "no refusal that says: $expected"; exit 1; }
done

echo "Windows and Linux deliverables agree: $(grep -c ' row ' "$out/linux.txt") pixel rows, $(grep -c ': err ' "$out/linux.txt") renders," \
    "$(grep -c ': death hook ran 1$' "$out/linux.txt") general plug-ins"
