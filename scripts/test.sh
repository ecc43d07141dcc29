#!/usr/bin/env bash
# Runs every test: installs what is missing, builds all presets, then runs through CTest the host
# unit tests, the binary checks of both Windows builds, the end-to-end tests under Wine, the same
# journeys on the shipped 32-bit program in a virtual machine (whose image is made once and kept
# in ~/.cache/quendra-vm32) and the fuzz targets for a short, bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh host win32 win64 fuzz
ctest --preset host
