#!/usr/bin/env bash
# Builds the shipped program in a fresh build folder and checks that it is the same, byte for
# byte, as a build of the same sources made a moment earlier in another fresh folder: the win32
# preset's (build/win32, which the test command builds before its tests) when that file is newer
# than every source, or else a first fresh build of its own. Prints both sha256 sums.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "$root/build/reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
build_copy() {
    cmake -S "$root" -B "$work/$1" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
    cmake --build "$work/$1" --target uninstall -j 2 >/dev/null
}
first=$root/build/win32/uninstall.exe
if [ ! -f "$first" ] ||
    [ -n "$(find "$root/src" "$root/cmake" "$root/CMakeLists.txt" -newer "$first" -print -quit)" ]; then
    build_copy first
    first=$work/first/uninstall.exe
fi
sleep 2  # a time stamp taken from the clock would differ
build_copy second
second=$work/second/uninstall.exe
sha256sum "$first" "$second" | sed "s|$root/||"
if cmp "$first" "$second"; then
    echo "both builds are the same, byte for byte"
else
    echo "FAIL: two builds of the same sources differ"
    exit 1
fi
