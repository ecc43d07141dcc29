#!/usr/bin/env bash
# Before the uninstall a program of the user's has made every folder that an uninstaller
# counting from QuendraUninstall1 to QuendraUninstall200 could take, in TEMP and in the system's
# Temp, with a note of the user's in the first of each. The folder for the copy takes a name of
# its own all the same: the product (running, asked to close) goes with no message, the taken
# folders stay exactly as they were and nothing else is left in either Temp folder. The name,
# read from Wine's trace of the programs started, is QuendraUninstall and up to 10 digits, none
# of the taken ones.
source "$(dirname "$0")/../harness.sh"
harness_start trap_taken_names
for place in "$TEMP_DIR" "$HANDOFF_DIR"; do
    mkdir "$place"/QuendraUninstall{1..200}
    echo "the user's note" > "$place/QuendraUninstall1/note.txt"
done
# taken_folders: each taken folder and what it holds, with its size and when it last changed.
taken_folders() { find "$TEMP_DIR" "$HANDOFF_DIR" -path '*/QuendraUninstall*' -printf '%p %y %s %T@\n' | sort; }
taken_before=$(taken_folders)

install_sample
# The trap works: a program of the user's finds all 200 names taken in both folders.
"$WINE_LOADER" cmd /c dir /b /ad "$TEMP_WIN\\QuendraUninstall*" "&" echo -- "&" \
    dir /b /ad "$HANDOFF_WIN\\QuendraUninstall*" 2>/dev/null | tr -d '\r' > "$WORK/listed"
expect_equal "$(sed '/^-- *$/q' "$WORK/listed" | grep -c '^QuendraUninstall[0-9]*$')" 200 \
    "names taken in TEMP, as a program of the user's lists them"
expect_equal "$(sed '1,/^-- *$/d' "$WORK/listed" | grep -c '^QuendraUninstall[0-9]*$')" 200 \
    "names taken in the system's Temp, as a program of the user's lists them"

start_product
export WINEDEBUG=+process
PROGRAM_LOG="$WORK/trace"
run_program "$INSTALL_WIN\\uninstall.exe"
export WINEDEBUG=-all
box=$(wait_box) || fail "no question shown"
answer_box "$box" ok
message_after_ok "$box"
FIRST_STATUS=$(wait_program)
wait_prefix 120
report_what_is_left "$PROGRAM_LOG"
expect_equal "$MESSAGE" "" "message after OK"
expect_product_gone
expect_only_own_programs "$PROGRAM_LOG"
if [ "$(taken_folders)" = "$taken_before" ]; then pass "the taken folders, what they hold and when they last changed"
else fail "the taken folders changed: $(diff <(echo "$taken_before") <(taken_folders) | grep '^[<>]' | tr '\n' ' ')"; fi
# TEMP and the system's Temp: no name new, none gone (the 200 in each are not listed).
expect_equal "$(comm -3 <(echo "$TEMP_BEFORE") <(temp_listing) | tr -d '\t' | tr '\n' ' ')" "" "TEMP's names new or gone"
expect_equal "$(comm -3 <(echo "$HANDOFF_BEFORE") <(handoff_listing) | tr -d '\t' | tr '\n' ' ')" "" \
    "the system's Temp's names new or gone"
name=$(started_processes "$PROGRAM_LOG" | sed -n 's/^.*\\\(QuendraUninstall[^\\]*\)\\uninstall\.exe|.*/\1/Ip' | head -n1)
if [[ $name =~ ^QuendraUninstall[0-9]{1,10}$ ]] && ! grep -qix "$name" <<< "$HANDOFF_BEFORE"; then
    pass "the copy's folder: $name"
else
    fail "the copy's folder: '$name', expected QuendraUninstall and up to 10 digits, none of the taken names"
fi
harness_finish
