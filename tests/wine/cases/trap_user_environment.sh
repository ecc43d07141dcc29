#!/usr/bin/env bash
# The user's own environment (HKEY_CURRENT_USER\Environment), which any program of the user's
# may set, names OS: every program the user starts, elevated or not, gets it. A script that
# reads %OS% to tell Windows NT from Windows 95 then takes NT for Windows 95 and looks for
# DELTREE in its working folder, where the user's program left a deltree.bat (in TEMP, and in
# the system's Temp, which the script now starts in); or, with a value holding quotes and "&",
# runs a command of the user's choosing (evil.bat in either folder). Each of the user's scripts
# notes in C:\user-script-ran.txt (outside both) that it ran, and deletes nothing. A control
# script that reads %OS%, run from each folder, shows that the trap works; the uninstaller's
# script names no environment variable: none of the user's scripts runs, the product goes and
# both Temp folders end as they began.
source "$(dirname "$0")/../harness.sh"
harness_start trap_user_environment
note="$C_DRIVE/user-script-ran.txt"
temp_reg=${TEMP_WIN//\\/\\\\}
handoff_reg=${HANDOFF_WIN//\\/\\\\}
# Each row: the trap's name, then the value of OS as it stands in the .reg file.
traps=(
    "deltree|x"
    "quoted command, TEMP|a\\\"==\\\"a\\\" \\\"$temp_reg\\\\evil.bat\\\" & rem \\\""
    "quoted command, the system's Temp|a\\\"==\\\"a\\\" \\\"$handoff_reg\\\\evil.bat\\\" & rem \\\""
)
mkdir -p "$C_DRIVE/control"
printf '%s\r\n' 'if "%OS%"=="Windows_NT" cd /d "C:\control\.." & echo Windows NT' \
    'if not "%OS%"=="Windows_NT" deltree /y "C:\control"' > "$C_DRIVE/control/reads_os.bat"
for row in "${traps[@]}"; do
    start_session_again
    trap_name=${row%%|*}
    echo "--- OS from the user's environment: $trap_name"
    rm -rf "${TEMP_DIR:?}"/* "$HANDOFF_DIR"/deltree.bat "$HANDOFF_DIR"/evil.bat "$note"
    for place in "$TEMP_DIR" "$HANDOFF_DIR"; do
        for script in deltree evil; do
            printf '%s\r\n' '@echo off' "echo %~nx0 ran on %DATE% at %TIME% in %CD% with %*>> C:\\user-script-ran.txt" \
                > "$place/$script.bat"
        done
    done
    seed_registry <<REG
[HKEY_CURRENT_USER\\Environment]
"OS"="${row#*|}"
REG
    # The trap works against a script that reads %OS%, run from TEMP or from the system's Temp.
    for place in "$TEMP_DIR" "$HANDOFF_DIR"; do
        (cd "$place" && "$WINE_LOADER" cmd /c 'C:\control\reads_os.bat' >/dev/null 2>&1)
        if [ -s "$note" ]; then pass "a script that reads %OS% runs the user's script: $(tr -d '\r' < "$note")"
        else fail "the control script run from $place ran none of the user's scripts: the trap shows nothing"; fi
        rm -f "$note"
    done
    install_sample
    unset TEMP_BEFORE HANDOFF_BEFORE

    run_journey ok
    expect_removed_but_kept
    expect_no_path "$INSTALL_DIR"
    expect_no_path "$COMPANY_DIR"
    expect_equal "$(cat "$note" 2>/dev/null | tr -d '\r')" "" "the user's scripts that ran"
    expect_temps_as_before
done
harness_finish
