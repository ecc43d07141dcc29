#!/usr/bin/env bash
# No folder for the copy can be made in the system's Temp (every name it may take is taken):
# the failure is reported, nothing has been removed, nothing is made in TEMP instead, and the
# uninstall entry stays, so that the user can try again from the list of installed programs.
source "$(dirname "$0")/../harness.sh"
harness_start journey_failed_hand_off
install_sample
for n in $(seq 200); do mkdir "$HANDOFF_DIR/QuendraUninstall$n"; done

answer_ok_and_read_message
expect_equal "$MESSAGE" "Can not copy uninstall.exe to TEMP." "message after OK"
box=$(wait_box) && answer_box "$box" ok
expect_equal "$(wait_program)" 1 "exit status of the first run"
wait_prefix
expect_key hklm 'Software\Microsoft\Windows\CurrentVersion\Uninstall\QuendraDovrance'
expect_key hklm 'Software\QUENDRA Software\Dovrance'
expect_key hkcu 'Software\QUENDRA Software\Dovrance\Settings\Recent\Deep'
for name in "${INSTALLED_FILES[@]}" "${PICTURES[@]}" uninstall.exe; do expect_path "$INSTALL_DIR/$name"; done
expect_path "$STARTUP_DIR/$CAPTION.lnk"
expect_path "$PROGRAMS_DIR/$CAPTION.lnk"
expect_equal "$(find "$HANDOFF_DIR"/QuendraUninstall* -mindepth 1 | wc -l)" 0 "what the folders in the system's Temp hold"
expect_temps_as_before
harness_finish
