#!/usr/bin/env bash
# OK with what earlier runs left behind: an earlier copy of uninstall.exe (not running) and
# delme1.bat and delme2.bat in TEMP and in the system's Temp, and there a folder
# QuendraUninstall1 that still holds an earlier copy and its script. The new copy and its script
# go into a folder of their own under a new name, and whatever was there before stays as it
# was.
source "$(dirname "$0")/../harness.sh"
harness_start journey_earlier_copy
install_sample
for place in "$TEMP_DIR" "$HANDOFF_DIR"; do
    echo "an earlier copy" > "$place/uninstall.exe"
    printf 'rem one\r\n' > "$place/delme1.bat"
    printf 'rem two\r\n' > "$place/delme2.bat"
done
mkdir "$HANDOFF_DIR/QuendraUninstall1"
echo "an earlier copy in its folder" > "$HANDOFF_DIR/QuendraUninstall1/uninstall.exe"
printf 'rem earlier\r\n' > "$HANDOFF_DIR/QuendraUninstall1/delme1.bat"
before="$(fingerprint "$TEMP_DIR")
$(fingerprint "$HANDOFF_DIR")"

run_journey ok
expect_equal "$FIRST_STATUS" 1 "exit status of the first run"
expect_sample_removed
new=$(sed -n 's/^\(QuendraUninstall[0-9]*\):$/\1/p' "$WORK/seen" | sort -u | grep -vx QuendraUninstall1)
expect_equal "$(echo "$new" | wc -l)" 1 "new folders seen in the system's Temp: $new"
expect_equal "$(seen_in "$WORK/seen" "$new" | tr '\n' ' ')" "delme1.bat uninstall.exe " \
    "what the new folder $new in the system's Temp was seen to hold"
expect_equal "$(fingerprint "$TEMP_DIR")
$(fingerprint "$HANDOFF_DIR")" "$before" "every earlier file in TEMP and in the system's Temp"
expect_temps_as_before
harness_finish
