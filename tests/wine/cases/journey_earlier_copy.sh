#!/usr/bin/env bash
# OK with an earlier copy of uninstall.exe in TEMP (not running) and delme1.bat and delme2.bat
# left from before: the new copy and its script go into a folder of their own, and what was in
# TEMP stays as it was.
source "$(dirname "$0")/../harness.sh"
harness_start journey_earlier_copy
install_sample
echo "an earlier copy" > "$TEMP_DIR/uninstall.exe"
printf 'rem one\r\n' > "$TEMP_DIR/delme1.bat"
printf 'rem two\r\n' > "$TEMP_DIR/delme2.bat"
TEMP_KEEP="delme1.bat delme2.bat"

run_journey ok
expect_equal "$FIRST_STATUS" 1 "exit status of the first run"
expect_sample_removed
if grep -qx delme1.bat "$WORK/seen" && grep -qx "QuendraUninstall1:" "$WORK/seen"; then
    pass "the script was delme1.bat in the folder QuendraUninstall1"
else
    fail "no QuendraUninstall1\\delme1.bat seen; TEMP showed: $(sort -u "$WORK/seen" | tr '\n' ' ')"
fi
expect_equal "$(cat "$TEMP_DIR/uninstall.exe")" "an earlier copy" "the earlier copy"
expect_equal "$(cat "$TEMP_DIR/delme1.bat")" "$(printf 'rem one\r')" "delme1.bat"
expect_equal "$(cat "$TEMP_DIR/delme2.bat")" "$(printf 'rem two\r')" "delme2.bat"
expect_equal "$(temp_listing)" "$TEMP_BEFORE" "TEMP afterwards"
harness_finish
