#!/bin/bash
# Runs inside the virtual machine: the end-to-end cases named in /share/cases, in their order, as
# many side by side as /share/jobs says (the machine has two CPUs), with the shipped 32-bit
# program and the 32-bit helpers under 32-bit Wine. The list starts with the longest cases, so
# that both CPUs end at about the same time; any order passes. A line "CASE" runs
# tests/wine/cases/CASE.sh; "CASE@VERSION" runs it with Wine presenting itself as that Windows
# version. Each case has its own display, and its own prefix: a layer of its changes over the
# kept one, which no case changes. Each result goes to /share/results/NAME.log and NAME.status.
#   guest_journeys.sh          every case of /share/cases
#   guest_journeys.sh NAME     one case
export WINE_LOADER=/usr/lib/wine/wine WINE_SERVER=/usr/lib/wine/wineserver32
export WIN64_BUILD=/share/program WINE_TEMPLATE=/opt/wine-template WINE_PREFIX_LAYER=1
export WINE_SESSION_LOCK=/tmp/wine-session.lock

run_case() {
    local name=$1 case=${1%@*} version="" start status
    [ "$case" != "$name" ] && version=${name#*@}
    start=$(date +%s.%N)
    # The harness names its folder after the script: a folder for each line keeps the same
    # case under two Windows versions apart when they run side by side.
    WINE_WORK="/tmp/wine-work/$name" WINE_WINDOWS_VERSION=$version \
        timeout 300 bash "/share/tests/wine/cases/$case.sh" > "/share/results/$name.log" 2>&1
    status=$?
    echo "$status" > "/share/results/$name.status"
    echo "guest: $name: status $status in $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s;" \
        "$(grep -a '^time: ' "/share/results/$name.log" | cut -c7-)"
}

if [ $# -eq 1 ]; then
    [ -n "$1" ] && run_case "$1"
    exit 0
fi
mkdir -p /share/results
echo "guest: $(uname -m) kernel $(uname -r), $($WINE_LOADER --version), $(nproc) CPUs"
jobs=$(cat /share/jobs 2>/dev/null || echo 2)
echo "guest: $(wc -l < /share/cases) cases, $jobs at a time"
xargs -d '\n' -n 1 -P "$jobs" "$0" < /share/cases
