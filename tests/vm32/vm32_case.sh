#!/usr/bin/env bash
# One case's result from the virtual machine's run: prints its log, fails as the case failed.
#   vm32_case.sh RESULTS NAME
results=$1 name=$2
if [ ! -f "$results/$name.status" ]; then
    echo "no result for $name in $results: the machine's run did not reach it"
    tail -n 30 "$results/share/console.log" 2>/dev/null
    exit 1
fi
cat "$results/$name.log"
exit "$(cat "$results/$name.status")"
