#!/usr/bin/env bash
# Builds the shipped program twice, in two fresh build folders a moment apart, and checks that
# the two files are the same byte for byte. Prints their sha256.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "$root/build/reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
for copy in first second; do
    cmake -S "$root" -B "$work/$copy" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
    cmake --build "$work/$copy" --target uninstall -j 2 >/dev/null
    sleep 2  # a time stamp taken from the clock would differ
done
sha256sum "$work/first/uninstall.exe" "$work/second/uninstall.exe" | sed "s|$work/||"
if cmp "$work/first/uninstall.exe" "$work/second/uninstall.exe"; then
    echo "both builds are the same, byte for byte"
else
    echo "FAIL: two builds of the same sources differ"
    exit 1
fi
