#!/usr/bin/env bash
# The user's TEMP and TMP (HKEY_CURRENT_USER\Environment) name C:\TempLink, a folder link (which
# Wine shows as a reparse point) to the user's Temp folder. A program of the user's, started
# before the uninstall, watches TEMP and the system's Temp for QuendraUninstall*\uninstall.exe
# and, the moment one shows, re-points the link: it renames a link of its own over it, which
# leads to a folder of its own holding QuendraUninstall1\uninstall.exe, its own program (run at
# all, it leaves C:\pwned.txt). A
# control run shows that a program started by its path through the link then runs the user's
# program. Against the uninstaller the user's program never runs, the product goes, the user's
# Temp folder, the racer's folder and the system's Temp end as they began, and what the racer
# saw is printed.
source "$(dirname "$0")/../harness.sh"
harness_start trap_racing_temp_link
marker="$C_DRIVE/pwned.txt"
mkdir -p "$C_DRIVE/racer"
cp "$WIN64_BUILD/tools/racing_program.exe" "$C_DRIVE/racer/"
mkdir -p "$C_DRIVE/RacerTemp/QuendraUninstall1"
cp "$WIN64_BUILD/tools/user_program.exe" "$C_DRIVE/RacerTemp/QuendraUninstall1/uninstall.exe"
racer_before=$(fingerprint "$C_DRIVE/RacerTemp")

# make_links: C:\TempLink to the user's Temp folder, C:\RacerLink (the racer's) to its own.
make_links() {
    rm -f "$C_DRIVE/TempLink" "$C_DRIVE/RacerLink"
    ln -s "$TEMP_DIR" "$C_DRIVE/TempLink"
    ln -s "$C_DRIVE/RacerTemp" "$C_DRIVE/RacerLink"
}

# start_racer LOG: the racing program in the background, once it watches.
start_racer() {
    "$WINE_LOADER" 'C:\racer\racing_program.exe' relink "C:\\racer\\$1" "$C_DRIVE/TempLink" "$C_DRIVE/RacerLink" 60 5 \
        'C:\TempLink' "$HANDOFF_WIN" >/dev/null 2>&1 &
    RACER_PID=$!
    for _ in $(seq 100); do [ -s "$C_DRIVE/racer/$1" ] && return 0; sleep 0.1; done
    fail "the racing program did not start"
}

# The trap works: a copy reached through the link shows, the racer re-points the link, and what
# runs at the copy's path is the user's program.
make_links
start_racer control.log
expect_racer_control "$TEMP_DIR" 'C:\TempLink\QuendraUninstall1\uninstall.exe' "through the re-pointed link"
restart_session
rm -rf "$marker" "$TEMP_DIR/QuendraUninstall1"
make_links
expect_equal "$(fingerprint "$C_DRIVE/RacerTemp")" "$racer_before" "the racer's folder after the control"

seed_registry <<'REG'
[HKEY_CURRENT_USER\Environment]
"TEMP"="C:\\TempLink"
"TMP"="C:\\TempLink"
REG
install_sample
start_racer race.log
run_journey ok
wait "$RACER_PID"
log="$WORK/race.log"
tr -d '\r' < "$C_DRIVE/racer/race.log" > "$log"
echo "what the racer saw:"
sed 's/^/    /' "$log"
if grep -q "the copy showed" "$log"; then pass "the racer saw the copy"; else fail "the racer never saw the copy"; fi

expect_equal "$(cat "$marker" 2>/dev/null | tr -d '\r')" "" "what the user's program left (it ran)"
expect_removed_but_kept
expect_no_path "$INSTALL_DIR"
expect_no_path "$COMPANY_DIR"
expect_temps_as_before
expect_equal "$(fingerprint "$C_DRIVE/RacerTemp")" "$racer_before" "the racer's folder, where TEMP leads now"
echo "C:\\TempLink at the end leads to $(readlink "$C_DRIVE/TempLink")"
harness_finish
