#!/bin/bash
# Runs inside the virtual machine: the end-to-end cases named in /share/cases, each in a fresh
# copy of the kept prefix, with the shipped 32-bit program and the 32-bit helpers under 32-bit
# Wine. A line "CASE" runs tests/wine/cases/CASE.sh; "CASE@VERSION" runs it with Wine presenting
# itself as that Windows version. Each result goes to /share/results/NAME.log and NAME.status.
export WINE_LOADER=/usr/lib/wine/wine WINE_SERVER=/usr/lib/wine/wineserver32
export WIN64_BUILD=/share/program WINE_TEMPLATE=/opt/wine-template WINE_WORK=/tmp/wine-work
mkdir -p /share/results
echo "guest: $(uname -m) kernel $(uname -r), $($WINE_LOADER --version)"
while read -r name; do
    [ -n "$name" ] || continue
    start=$(date +%s.%N)
    case=${name%@*}
    version=""
    [ "$case" != "$name" ] && version=${name#*@}
    WINE_WINDOWS_VERSION=$version timeout 300 bash "/share/tests/wine/cases/$case.sh" \
        > "/share/results/$name.log" 2>&1
    status=$?
    echo "$status" > "/share/results/$name.status"
    echo "guest: $name: status $status in $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
done < /share/cases
