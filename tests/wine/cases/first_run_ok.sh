#!/usr/bin/env bash
# OK at the question: the product is asked to close, the uninstall entry goes, and a copy of
# the program in a new folder of its own in the system's Temp is started with the switch (it
# shows that it runs the removal by asking for the install path, which this case leaves out).
source "$(dirname "$0")/../harness.sh"
harness_start first_run_ok
seed_registry <<'REG'
[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\QuendraDovrance]
"DisplayName"="QUENDRA Dovrance 98"
REG
mkdir -p "$C_DRIVE/setup"
cp "$WIN64_BUILD/uninstall.exe" "$C_DRIVE/setup/uninstall.exe"
start_product

run_program 'C:\setup\uninstall.exe'
box=$(wait_box) || fail "no question shown"
answer_box "$box" ok
expect_equal "$(wait_program)" 1 "exit status of the first run"
second=""
for _ in $(seq 100); do
    [ "$(box_text)" = "Can not find install path to remove files." ] && { second=yes; break; }
    sleep 0.1
done
expect_equal "$second" yes "the copy runs the removal"
copies=$(cd "$HANDOFF_DIR" && ls -d QuendraUninstall*/uninstall.exe 2>/dev/null)
expect_equal "$(echo "$copies" | grep -Ec '^QuendraUninstall[0-9]{1,10}/uninstall.exe$')" 1 \
    "one copy, in a folder named QuendraUninstall and a number, in the system's Temp: $copies"
expect_equal "$(cd "$TEMP_DIR" && ls -d QuendraUninstall* 2>/dev/null)" "" "folders made in TEMP"
expect_path "$C_DRIVE/product/closed.txt"
box=$(wait_box) && answer_box "$box" ok
wait_prefix
expect_no_key hklm 'Software\Microsoft\Windows\CurrentVersion\Uninstall\QuendraDovrance'
expect_path "$C_DRIVE/setup/uninstall.exe"
harness_finish
