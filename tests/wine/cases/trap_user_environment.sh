#!/usr/bin/env bash
# The user's own environment (HKEY_CURRENT_USER\Environment), which any program of the user's
# may set, names OS: every program the user starts, elevated or not, gets it. A script that
# reads %OS% to tell Windows NT from Windows 95 then takes NT for Windows 95 and looks for
# DELTREE in its working folder, TEMP, where the user's program left a deltree.bat; or, with a
# value holding quotes and "&", runs a command of the user's choosing (evil.bat in TEMP). Each
# of the user's scripts notes in C:\user-script-ran.txt (outside TEMP) that it ran, and deletes
# nothing. A control script that reads %OS% shows that the trap works; the uninstaller's script
# names no environment variable: neither of the user's scripts runs, the product goes and TEMP
# ends as it began.
source "$(dirname "$0")/../harness.sh"
harness_start trap_user_environment
note="$C_DRIVE/user-script-ran.txt"
temp_reg=${TEMP_WIN//\\/\\\\}
# Each row: the trap's name, then the value of OS as it stands in the .reg file.
traps=(
    "deltree|x"
    "quoted command|a\\\"==\\\"a\\\" \\\"$temp_reg\\\\evil.bat\\\" & rem \\\""
)
mkdir -p "$C_DRIVE/control"
printf '%s\r\n' 'if "%OS%"=="Windows_NT" cd /d "C:\control\.." & echo Windows NT' \
    'if not "%OS%"=="Windows_NT" deltree /y "C:\control"' > "$C_DRIVE/control/reads_os.bat"
for row in "${traps[@]}"; do
    trap_name=${row%%|*}
    echo "--- OS from the user's environment: $trap_name"
    rm -rf "${TEMP_DIR:?}"/* "$note"
    for script in deltree evil; do
        printf '%s\r\n' '@echo off' "echo %~nx0 ran on %DATE% at %TIME% in %CD% with %*>> C:\\user-script-ran.txt" \
            > "$TEMP_DIR/$script.bat"
    done
    seed_registry <<REG
[HKEY_CURRENT_USER\\Environment]
"OS"="${row#*|}"
REG
    # The trap works against a script that reads %OS%, run from TEMP.
    (cd "$TEMP_DIR" && "$WINE_LOADER" cmd /c 'C:\control\reads_os.bat' >/dev/null 2>&1)
    if [ -s "$note" ]; then pass "a script that reads %OS% runs the user's script: $(tr -d '\r' < "$note")"
    else fail "the control script ran none of the user's scripts: the trap shows nothing"; fi
    rm -f "$note"
    install_sample
    unset TEMP_BEFORE

    run_journey ok
    expect_removed_but_kept
    expect_no_path "$INSTALL_DIR"
    expect_no_path "$COMPANY_DIR"
    expect_equal "$(cat "$note" 2>/dev/null | tr -d '\r')" "" "the user's scripts that ran"
    expect_equal "$(temp_listing)" "$TEMP_BEFORE" "TEMP afterwards"
done
harness_finish
