#!/usr/bin/env bash
# The table at the end of the test command: each stage's seconds, in the order the stages ended
# (lines "NAME|SECONDS" in TIMES; the image is made beside other stages), then CTest's tests by
# group, summed from its JUnit files (tests that ran two at a time add up to more than the time
# they took).
#   time_table.sh TIMES JUNIT_XML...
times=$1
shift
echo
echo "Where the time went, in seconds:"
awk -F'|' '$1 !~ /^the whole/ { printf "  %-52s %6d\n", $1, $2 }' "$times"
for junit in "$@"; do
    [ -f "$junit" ] && grep -o '<testcase name="[^"]*"[^>]* time="[^"]*"' "$junit"
done | sed 's/<testcase name="\([^"]*\)".* time="\([^"]*\)"/\1 \2/' |
    awk '{
             group = "host tests (unit, differential, binary checks)"
             if ($1 ~ /^wine_/) group = "Wine cases (64-bit build, host)"
             if ($1 ~ /^vm32_/) group = "VM cases (boot and all cases, 32-bit build)"
             if ($1 ~ /^fuzz_/) group = "fuzzing"
             sum[group] += $2
         }
         END { for (g in sum) printf "    %-50s %6d\n", g, sum[g] }' | sort
awk -F'|' '/^the whole/ { printf "  %-52s %6d\n", $1, $2 }' "$times"
