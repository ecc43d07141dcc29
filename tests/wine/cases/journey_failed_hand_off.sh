#!/usr/bin/env bash
# No folder for the copy can be made in the system's Temp (it refuses every new name: immutable,
# as a folder refuses a program without the right to add to it; Wine enforces no access list,
# and we run as root): the failure is reported, nothing has been removed, nothing is made in
# TEMP instead, and the uninstall entry stays, so that the user can try again from the list of
# installed programs.
source "$(dirname "$0")/../harness.sh"
command -v chattr >/dev/null || { echo "no chattr: skipped"; exit 77; }
# A layer over a kept prefix keeps no immutable flag: this case takes a copy of its own.
WINE_PREFIX_LAYER=0
harness_start journey_failed_hand_off
install_sample
chattr +i "$HANDOFF_DIR" || { echo "this file system keeps no immutable flag: skipped"; exit 77; }
# Given back on every way out, or the prefix could not be deleted.
trap 'chattr -i "$HANDOFF_DIR" 2>/dev/null; harness_stop' EXIT

answer_ok_and_read_message
expect_equal "$MESSAGE" "Can not copy uninstall.exe to TEMP." "message after OK"
box=$(wait_box) && answer_box "$box" ok
expect_equal "$(wait_program)" 1 "exit status of the first run"
wait_prefix
chattr -i "$HANDOFF_DIR"
expect_key hklm 'Software\Microsoft\Windows\CurrentVersion\Uninstall\QuendraDovrance'
expect_key hklm 'Software\QUENDRA Software\Dovrance'
expect_key hkcu 'Software\QUENDRA Software\Dovrance\Settings\Recent\Deep'
for name in "${INSTALLED_FILES[@]}" "${PICTURES[@]}" uninstall.exe; do expect_path "$INSTALL_DIR/$name"; done
expect_path "$STARTUP_DIR/$CAPTION.lnk"
expect_path "$PROGRAMS_DIR/$CAPTION.lnk"
expect_temps_as_before
harness_finish
