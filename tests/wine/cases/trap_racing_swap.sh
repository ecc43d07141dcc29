#!/usr/bin/env bash
# A program of the user's races the uninstaller for the folder its copy runs from. Started
# before the uninstall, it watches TEMP and the system's Temp for QuendraUninstall*\uninstall.exe
# and, the moment one shows, tries again and again, until the copy's script shows (the copy's
# last act; in the virtual machine that may come more than five seconds after the copy) or for
# thirty seconds, to move that folder away (to RacerMoved<N> beside it), make a folder of its
# own at the same name and put its own program there as uninstall.exe: a program
# that, run at all, leaves C:\pwned.txt. A control run against a folder that nobody holds shows
# that the racer's program then takes the copy's place. Against the uninstaller every move is
# refused as a sharing violation (the first run holds the folder from its making, the copy from
# its start), the user's program never runs, the product goes, and TEMP and the system's Temp
# end as they began; what the racer saw (each attempt, refused with which error) is printed.
# Once the copy has ended, only the system Temp's access list keeps the folder (Wine enforces
# none, and its script is not held), so the race ends with the copy.
source "$(dirname "$0")/../harness.sh"
harness_start trap_racing_swap
marker="$C_DRIVE/pwned.txt"
mkdir -p "$C_DRIVE/racer"
cp "$WIN64_BUILD/tools/racing_program.exe" "$WIN64_BUILD/tools/user_program.exe" "$C_DRIVE/racer/"

# start_racer LOG FOLDER...: the racing program in the background, once it watches.
start_racer() {
    local log=$1
    shift
    "$WINE_LOADER" 'C:\racer\racing_program.exe' swap "C:\\racer\\$log" 'C:\racer\user_program.exe' 60 30 "$@" \
        >/dev/null 2>&1 &
    RACER_PID=$!
    for _ in $(seq 100); do [ -s "$C_DRIVE/racer/$log" ] && return 0; sleep 0.1; done
    fail "the racing program did not start"
}

# racer_made LOG: the names of the folders the racer's log says it made or moved something to.
racer_made() {
    tr -d '\r' < "$1" |
        sed -n -e 's/.*: move .* to .*\\\([^\\]*\): done$/\1/p' -e 's/.*: make .*\\\([^\\]*\): done$/\1/p' | sort -u
}

# The trap works: a copy in a folder that nobody holds is swapped, and what runs at its path is
# the user's program.
mkdir -p "$C_DRIVE/Unheld"
start_racer control.log 'C:\Unheld'
expect_racer_control "$C_DRIVE/Unheld" 'C:\Unheld\QuendraUninstall1\uninstall.exe' "against a folder nobody holds"
rm -rf "$marker" "$C_DRIVE/Unheld"
restart_session

# The journey without run_journey's wait for clean Temp folders: what the racer leaves is
# accounted for below, from its log.
install_sample
start_racer race.log "$TEMP_WIN" "$HANDOFF_WIN"
run_program "$INSTALL_WIN\\uninstall.exe"
box=$(wait_box) || fail "no question shown"
answer_box "$box" ok
FIRST_STATUS=$(wait_program)
wait "$RACER_PID"
wait_prefix 90
log="$WORK/race.log"
tr -d '\r' < "$C_DRIVE/racer/race.log" > "$log"
echo "what the racer saw:"
if [ "$(wc -l < "$log")" -le 16 ]; then sed 's/^/    /' "$log"
else sed -n '1,12p' "$log" | sed 's/^/    /'; echo "    ..."; tail -n 3 "$log" | sed 's/^/    /'; fi
echo "outcomes of its attempts:"
sed -n 's/^[0-9]* ms: attempt [0-9]*: \([a-z]*\) .*: \(done\|error [0-9]*\)$/\1: \2/p' "$log" | sort | uniq -c |
    sed 's/^/    /'
if grep -q "the copy showed" "$log"; then pass "the racer saw the copy"; else fail "the racer never saw the copy"; fi
refused=$(grep -c ': move .*: error 32$' "$log")
expect_equal "$(grep -c ': done$' "$log" | tr -d ' ')" 1 "racer's steps that went through (only its note that the race is over)"
if [ "$refused" -gt 0 ]; then pass "$refused moves refused as sharing violations"; else fail "no move was tried"; fi

expect_equal "$(cat "$marker" 2>/dev/null | tr -d '\r')" "" "what the user's program left (it ran)"
expect_removed_but_kept
expect_no_path "$INSTALL_DIR"
expect_no_path "$COMPANY_DIR"
made=$(racer_made "$log")
echo "folders the racer made or moved to: $(echo ${made:-none})"
for name in $made; do
    [ -e "$TEMP_DIR/$name" ] && echo "    TEMP\\$name holds: $(ls -A "$TEMP_DIR/$name" | tr '\n' ' ')"
    [ -e "$HANDOFF_DIR/$name" ] && echo "    the system's Temp\\$name holds: $(ls -A "$HANDOFF_DIR/$name" | tr '\n' ' ')"
done
expect_equal "$(temp_listing | grep -vxF "${made:-/}")" "$TEMP_BEFORE" "TEMP afterwards, but for the racer's folders"
expect_equal "$(handoff_listing | grep -vxF "${made:-/}")" "$HANDOFF_BEFORE" \
    "the system's Temp afterwards, but for the racer's folders"
harness_finish
