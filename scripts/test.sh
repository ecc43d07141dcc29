#!/usr/bin/env bash
# Runs every test: installs what is missing, builds all presets, then runs through CTest the host
# unit tests, the binary checks of both Windows builds, the end-to-end tests under Wine, the same
# journeys on the shipped 32-bit program in a virtual machine (whose image is made once and kept
# in ~/.cache/quendra-vm32, while the builds run) and the fuzz targets for a short, bounded time.
# Ends with a table of where the time went.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
times=build/test-times
: > "$times"

# stage NAME COMMAND...: runs a stage and keeps its seconds for the table.
stage() {
    local name=$1 start=$SECONDS status=0
    shift
    "$@" || status=$?
    echo "$name|$((SECONDS - start))" >> "$times"
    return $status
}

stage "packages" bash scripts/setup.sh
# The virtual machine's image needs none of the builds: made beside them and the host's tests
# (mostly downloads, then one boot of the machine), with its log in build/vm32-image.log. A
# failure shows in the VM's test, which tries again.
stage "the VM's image (beside builds and host tests)" bash tests/vm32/make_image.sh > build/vm32-image.log 2>&1 &
image=$!
# The four builds side by side, each two jobs at a time: the steps of one that use a single core
# (configuring, linking) leave room for the others' compiles. On a fresh clone of a 2-core
# machine all four took 206 s side by side, against 265 s one after the other. Each build's
# output goes to build/build-PRESET.log, shown when it fails.
build_logged() { bash scripts/build.sh "$1" > "build/build-$1.log" 2>&1 || { cat "build/build-$1.log"; return 1; }; }
builds=()
for preset in win32 win64 host fuzz; do
    name="build $preset (beside the other builds)"
    [ "$preset" = win32 ] && name="build win32, the shipped program (beside the other builds)"
    stage "$name" build_logged "$preset" &
    builds+=($!)
done
built=yes
for build in "${builds[@]}"; do wait "$build" || built=no; done
[ "$built" = yes ] || { echo "a build failed"; exit 1; }

# The host's tests first, two at a time, while the image is made where none is kept; then the
# virtual machine alone, which keeps both cores busy. (Beside it, even at the lowest priority, a
# host test took the time the machine left and ran past its 600 s limit, and the machine's
# cases ran slower: neither may depend on what runs beside it.)
status=0
stage "CTest: host tests, Wine cases, fuzzing" \
    ctest --preset host -LE vm32 --output-junit "$PWD/build/host/test-results-host.xml" || status=$?
stage "the VM's image, after the host tests" wait "$image" || true
tail -n 3 build/vm32-image.log
stage "CTest: the VM's cases" \
    ctest --preset host -L vm32 --output-junit "$PWD/build/host/test-results-vm32.xml" || status=$?
echo "the whole command|$SECONDS" >> "$times"
bash scripts/time_table.sh "$times" build/host/test-results-host.xml build/host/test-results-vm32.xml
exit $status
