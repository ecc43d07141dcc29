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
# The virtual machine's image needs none of the builds: made beside them and the Wine cases
# (mostly downloads, then one boot of the machine), with its log in build/vm32-image.log. A
# failure shows in the VM's run, which tries again.
stage "the VM's image (beside builds and Wine cases)" bash tests/vm32/make_image.sh > build/vm32-image.log 2>&1 &
image=$!
stage "build win32 (the shipped program)" bash scripts/build.sh win32
stage "build win64" bash scripts/build.sh win64
stage "build fuzz" bash scripts/build.sh fuzz
# The host build's tests are declared when it is configured. Its programs serve only its own
# tests, which run last: built at the lowest priority beside the Wine cases, they take only the
# CPU time that those leave.
stage "configure host" cmake --preset host > /dev/null
stage "build host (lowest priority, beside the Wine cases)" nice -n 19 bash scripts/build.sh host \
    > build/host-build.log 2>&1 &
host_build=$!

# The tests that measure time in seconds (the Wine cases, fuzzing for a fixed time) run first,
# two at a time, while the image is made where none is kept. Then the virtual machine (which
# keeps both cores nearly busy) runs its cases, once its image is ready, and beside it, at the
# lowest priority, the host's tests, which only take the time it leaves: no case in the machine
# waits for them, and none of them counts seconds.
status=0
stage "CTest: Wine cases and fuzzing" \
    ctest --preset host -L "wine|fuzz" --output-junit "$PWD/build/host/test-results-wine.xml" || status=$?
stage "the VM's run (waits for its image; its cases two at a time)" \
    bash tests/vm32/run_journeys.sh build/win32 build/host/vm32 > build/vm32-run.log 2>&1 &
machine=$!
wait "$host_build" || { status=1; tail -n 30 build/host-build.log; }
stage "CTest: host tests beside the VM, at the lowest priority" \
    nice -n 19 ctest --preset host -LE "vm32|wine|fuzz" --output-junit "$PWD/build/host/test-results-host.xml" ||
    status=$?
wait "$image" || true
tail -n 3 build/vm32-image.log
wait "$machine" || true
cat build/vm32-run.log
# Each case's result from the machine's run, which is their fixture's set-up and is done.
stage "CTest: the VM's cases" \
    ctest --preset host -L vm32 -E '^vm32_machine_run$' -FS vm32 \
    --output-junit "$PWD/build/host/test-results-vm32.xml" || status=$?
echo "the whole command|$SECONDS" >> "$times"
bash scripts/time_table.sh "$times" build/host/test-results-wine.xml build/host/test-results-host.xml \
    build/host/test-results-vm32.xml
exit $status
