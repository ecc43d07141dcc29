#!/usr/bin/env bash
# A DLL under the name of one that message boxes load by name (uxtheme.dll) planted in TEMP, in
# the system's Temp (the folder the copy starts in) and in the install folder, with Wine told to prefer a DLL found in the search, as Windows does for
# every DLL that is not a known system DLL. A program that does not limit its DLL search loads
# it (the stand-in for the product, started from the install folder, shows that the trap
# works); neither run of the uninstaller does, and the uninstall goes through.
source "$(dirname "$0")/../harness.sh"
harness_start trap_planted_dll
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;uxtheme=n,b"
install_sample
cp "$WIN64_BUILD/tools/planted_dll.dll" "$TEMP_DIR/uxtheme.dll"
cp "$WIN64_BUILD/tools/planted_dll.dll" "$HANDOFF_DIR/uxtheme.dll"
cp "$WIN64_BUILD/tools/planted_dll.dll" "$INSTALL_DIR/uxtheme.dll"
note="$C_DRIVE/planted-dll-loaded.txt"

# The trap works against a program without the defence.
start_product "$INSTALL_DIR/product_window.exe" "$INSTALL_WIN\\product_window.exe"
for _ in $(seq 100); do [ -s "$note" ] && break; sleep 0.1; done
if grep -qi "product_window.exe" "$note" 2>/dev/null; then pass "the trap loads into a program without the defence"
else fail "the planted DLL did not load into the stand-in: the trap shows nothing"; fi
rm -f "$note" "$INSTALL_DIR/product_window.exe"
"$WINE_SERVER" -k; "$WINE_SERVER" -w
start_session

run_journey ok
expect_removed_but_kept
expect_equal "$(cat "$note" 2>/dev/null)" "" "processes that loaded the planted DLL"
expect_equal "$(ls -A "$INSTALL_DIR")" "uxtheme.dll" "the install folder holds"
expect_temps_as_before
harness_finish
