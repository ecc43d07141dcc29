#!/usr/bin/env bash
# An install folder that refuses every change (immutable: not even root may add or delete a
# name in it), as a folder of Program Files refuses a user without an administrator's rights
# (Wine enforces no access list, and we run as root). After OK the run says that an
# administrator's rights are needed and changes nothing at all: shortcuts, keys, files, TEMP
# and the system's Temp as before, no test file left in the folder, the product not asked to
# close.
source "$(dirname "$0")/../harness.sh"
command -v chattr >/dev/null || { echo "no chattr: skipped"; exit 77; }
harness_start journey_immutable_install installed
files_before=$(product_files)
registry_before=$(product_registry)
chattr +i "$INSTALL_DIR" || { echo "this file system keeps no immutable flag: skipped"; exit 77; }
# Given back on every way out, or the prefix could not be deleted.
trap 'chattr -i "$INSTALL_DIR" 2>/dev/null; harness_stop' EXIT
start_product

answer_ok_and_read_message
expect_equal "$MESSAGE" "You need an administrator's rights to uninstall $CAPTION." "message after OK"
box=$(wait_box) && answer_box "$box" ok
expect_equal "$(wait_program)" 1 "exit status of the first run"
if kill -0 "$PRODUCT_PID" 2>/dev/null; then pass "product still running"; else fail "product ended"; fi
expect_no_path "$C_DRIVE/product/closed.txt"
"$WINE_SERVER" -k; wait_prefix
expect_path "$STARTUP_DIR/$CAPTION.lnk"
expect_path "$PROGRAMS_DIR/$CAPTION.lnk"
expect_key hklm 'Software\Microsoft\Windows\CurrentVersion\Uninstall\QuendraDovrance'
expect_key hklm 'Software\Microsoft\Windows\CurrentVersion\App Paths\Dovrance.exe'
expect_key hklm 'Software\QUENDRA Software\Dovrance'
expect_key hkcu 'Software\QUENDRA Software\Dovrance\Settings\Recent\Deep'
for name in "${INSTALLED_FILES[@]}" "${PICTURES[@]}" uninstall.exe; do expect_path "$INSTALL_DIR/$name"; done
expect_equal "$(product_files)" "$files_before" "files, shortcuts, TEMP and the system's Temp"
expect_equal "$(product_registry)" "$registry_before" "keys and values"
[ -n "$registry_before" ] && [ -n "$files_before" ] || fail "nothing was compared"
harness_finish
