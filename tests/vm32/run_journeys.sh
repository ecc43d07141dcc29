#!/usr/bin/env bash
# Runs the end-to-end cases on the shipped 32-bit program under real 32-bit Wine, all in one boot
# of the virtual machine; makes its image first when there is none. Results come back to
# RESULTS (default build/host/vm32), one NAME.log and NAME.status a case, for vm32_case.sh.
#   run_journeys.sh PROGRAM_BUILD [RESULTS]
# PROGRAM_BUILD holds uninstall.exe and tools/ (build/win32 of the win32 preset).
set -euo pipefail
source "$(dirname "$0")/vm.sh"
root=$(cd "$VM32_DIR/../.." && pwd)
program_build=$1
results=${2:-$root/build/host/vm32}

bash "$VM32_DIR/make_image.sh"

share="$results/share"
rm -rf "$results" && mkdir -p "$share/program/tools" "$share/tests"
cp "$program_build/uninstall.exe" "$share/program/"
cp "$program_build"/tools/*.exe "$program_build"/tools/*.dll "$share/program/tools/"
cp -r "$root/tests/wine" "$share/tests/"
cp "$VM32_DIR/guest_journeys.sh" "$share/job.sh"
# The journeys of a user, and the OK and Cancel journeys under each Windows version Wine presents.
# VM32_CASE_LIST names another list, for a run of a few cases by hand.
cp "${VM32_CASE_LIST:-$VM32_DIR/cases.txt}" "$share/cases"
# VM32_JOBS: how many cases the guest runs side by side on its two CPUs (default two: a case's
# programs leave much of the second CPU idle while they wait for one another).
echo "${VM32_JOBS:-2}" > "$share/jobs"

run() {
    boot_vm "$share"
    grep '^guest:' "$share/console.log" || true
    cat "$share/job.log" 2>/dev/null
    [ -f "$share/job.status" ]
}
step "$(wc -l < "$share/cases") cases in one boot of the machine" run
mv "$share/results"/* "$results/" 2>/dev/null || true
