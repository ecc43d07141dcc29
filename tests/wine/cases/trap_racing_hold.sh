#!/usr/bin/env bash
# A program of the user's races the uninstaller for the folder its copy runs from, to hold it.
# Started while the question shows, it watches TEMP and the system's Temp and opens the copy's
# folder the moment it is made, sharing nothing (woken by the kernel's notice of the new name),
# and then, until it holds it or the copy's script shows, the folder and the copy in it, sharing
# nothing, and keeps what it holds for five seconds. A control run shows that a folder and a
# copy that nobody holds are opened so. Against the uninstaller the racer's opens of the folder
# are refused as sharing violations (the first run holds the folder from its making, and the
# copy after it), and either the product (running, asked to close) goes with no message, or,
# where the racer's hold of the copy stops the hand-off, the uninstaller says so, and the
# product, its uninstall entry among it, is still all there to be uninstalled again: never a
# product unlisted but still installed. Either way nothing but the uninstaller's own programs
# runs, and TEMP and the system's Temp end as they began (but for what Wine lets the racer keep,
# below). What the racer saw is printed.
source "$(dirname "$0")/../harness.sh"
harness_start trap_racing_hold
mkdir -p "$C_DRIVE/racer"
cp "$WIN64_BUILD/tools/racing_program.exe" "$C_DRIVE/racer/"

# start_racer LOG FOLDER...: the racing program in the background, once it watches (the first
# program of a prefix may take long to start in the virtual machine).
start_racer() {
    local log=$1
    shift
    "$WINE_LOADER" 'C:\racer\racing_program.exe' hold "C:\\racer\\$log" 60 5 "$@" >/dev/null 2>&1 &
    RACER_PID=$!
    for _ in $(seq 600); do [ -s "$C_DRIVE/racer/$log" ] && return 0; sleep 0.1; done
    fail "the racing program did not start"
}

# racer_log LOG: the racer's log, kept in the case's folder; prints its path.
racer_log() { tr -d '\r' < "$C_DRIVE/racer/$1" > "$WORK/$1"; echo "$WORK/$1"; }

# The trap works: a folder that nobody holds, with a copy in it, shows at the next free name
# (made whole elsewhere and moved there), and the racer opens both sharing nothing.
mkdir -p "$C_DRIVE/Unheld" "$C_DRIVE/Staging/QuendraUninstall1"
cp "$WIN64_BUILD/uninstall.exe" "$C_DRIVE/Staging/QuendraUninstall1/"
start_racer control.log 'C:\Unheld'
mv "$C_DRIVE/Staging/QuendraUninstall1" "$C_DRIVE/Unheld/"
wait "$RACER_PID"
log=$(racer_log control.log)
if grep -q ': the folder held, the copy held$' "$log"; then
    pass "against a folder nobody holds, the racer opens the folder and the copy sharing nothing"
else
    fail "the control did not work: $(tr '\n' ' ' < "$log")"
fi
rm -rf "$C_DRIVE/Unheld" "$C_DRIVE/Staging"

# The racer starts while the question shows: it tries its names back to back from then on.
install_sample
start_product
export WINEDEBUG=+process
PROGRAM_LOG="$WORK/trace"
run_program "$INSTALL_WIN\\uninstall.exe"
export WINEDEBUG=-all
box=$(wait_box) || fail "no question shown"
start_racer race.log "$TEMP_WIN" "$HANDOFF_WIN"
answer_box "$box" ok
message_after_ok "$box"
FIRST_STATUS=$(wait_program)
wait "$RACER_PID"
wait_prefix 90
log=$(racer_log race.log)
echo "what the racer saw:"
sed 's/^/    /' "$log"
echo "message after OK: ${MESSAGE:-none}"
if grep -q "the folder showed" "$log"; then pass "the racer saw the folder"; else fail "the racer never saw the folder"; fi
# Held from its making, the folder refuses the racer for as long as the racer tries it: until its
# copy's script shows, or the racer holds the copy (which stops the start).
expect_equal "$(grep ': open the folder ' "$log" | sed 's/.*: //' | sort -u)" "error 32" \
    "what the racer's opens of the folder came to"

if [ -z "$MESSAGE" ]; then
    expect_product_gone
elif [ "$MESSAGE" = "Can not copy uninstall.exe to TEMP." ] || [ "$MESSAGE" = "Can not start uninstall.exe in TEMP." ]; then
    pass "the failed hand-off is reported: $MESSAGE"
    expect_equal "$FIRST_STATUS" 1 "exit status of the first run"
    expect_key hklm 'Software\Microsoft\Windows\CurrentVersion\Uninstall\QuendraDovrance'
    expect_key hklm 'Software\QUENDRA Software\Dovrance'
    for name in "${INSTALLED_FILES[@]}" "${PICTURES[@]}" uninstall.exe; do expect_path "$INSTALL_DIR/$name"; done
else
    fail "message after OK: $MESSAGE"
fi
report_what_is_left "$WORK/trace"
expect_only_own_programs "$WORK/trace"
expect_equal "$(temp_listing)" "$TEMP_BEFORE" "TEMP afterwards"
# Wine enforces no access list: there the racer may open the copy, which on Windows no program
# of the user's may open in the system's Temp, between its writing and its start, and keep it
# past the first run's take-back. Then that one folder of the copy's stays, holding the copy
# and nothing else; otherwise the system's Temp ends as it began.
left=$(comm -13 <(echo "$HANDOFF_BEFORE") <(handoff_listing))
if [ -n "$MESSAGE" ] && echo "$left" | grep -Eqx 'QuendraUninstall[0-9]{1,10}' &&
    grep -q 'the copy held' "$log"; then
    expect_equal "$(ls -A "$HANDOFF_DIR/$left")" "uninstall.exe" "what the copy's folder, left while the racer held the copy, holds"
    expect_equal "$(comm -23 <(echo "$HANDOFF_BEFORE") <(handoff_listing))" "" "what went from the system's Temp"
else
    expect_equal "$(handoff_listing)" "$HANDOFF_BEFORE" "the system's Temp afterwards"
fi
harness_finish
