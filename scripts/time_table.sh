#!/usr/bin/env bash
# The table at the end of the test command: each stage's seconds (lines "NAME|SECONDS" in
# TIMES), and CTest's tests by group, summed from its JUnit file (tests that ran two at a time
# add up to more than the time they took).
#   time_table.sh TIMES JUNIT_XML
times=$1 junit=$2
echo
echo "Where the time went, in seconds:"
awk -F'|' '$1 !~ /^CTest/ && $1 !~ /^the whole/ { printf "  %-50s %6d\n", $1, $2 }' "$times"
awk -F'|' '/^CTest/ { printf "  %-50s %6d\n", $1, $2 }' "$times"
if [ -f "$junit" ]; then
    grep -o '<testcase name="[^"]*"[^>]* time="[^"]*"' "$junit" |
        sed 's/<testcase name="\([^"]*\)".* time="\([^"]*\)"/\1 \2/' |
        awk '{
                 group = "host tests (unit, differential, binary checks)"
                 if ($1 ~ /^wine_/) group = "Wine cases (64-bit build, host)"
                 if ($1 ~ /^vm32_/) group = "VM cases (boot, 32-bit build, all cases)"
                 if ($1 ~ /^fuzz_/) group = "fuzzing"
                 sum[group] += $2
             }
             END { for (g in sum) printf "    %-48s %6d\n", g, sum[g] }' | sort
fi
awk -F'|' '/^the whole/ { printf "  %-50s %6d\n", $1, $2 }' "$times"
