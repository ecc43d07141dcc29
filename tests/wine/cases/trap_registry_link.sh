#!/usr/bin/env bash
# A program of the user's, unelevated, makes a key among the product's keys under the current
# user (Settings\Sync) a registry link to another program's key under HKEY_LOCAL_MACHINE, which
# the user may not change but the elevated uninstaller may. A key opened by name follows the
# link, so a removal that walks the product's keys that way deletes the other program's keys.
# The uninstaller does not walk into the link: the other program's key stays with its values and
# sub-keys, the link stays and so do the product's keys that hold it (a key that holds a
# sub-key cannot be deleted); every other item of the product goes and TEMP ends as it began.
source "$(dirname "$0")/../harness.sh"
harness_start trap_registry_link
install_sample
link_key='Software\QUENDRA Software\Dovrance\Settings\Sync'
target='\Registry\Machine\Software\Velmora Works\Ledger'
seed_registry <<'REG'
[HKEY_LOCAL_MACHINE\Software\Velmora Works\Ledger]
"InstallPath"="C:\\Program Files\\Velmora Works\\Ledger"
"Licence"="VW-1234"

[HKEY_LOCAL_MACHINE\Software\Velmora Works\Ledger\Accounts\Main]
"Currency"="EUR"
REG
# The trap works: the link is made, and opening it by name reaches the other program's key.
made=$("$WINE_LOADER" "$(to_windows_path "$WIN64_BUILD/tools/registry_link.exe")" "$link_key" "$target" 2>/dev/null | tr -d '\r')
expect_equal "$made" "follows: 2 values, 1 sub-keys" "the link made by the user's program"
restart_session

run_journey ok
expect_equal "$FIRST_STATUS" 1 "exit status of the first run"
expect_sample_removed
expect_no_path "$COMPANY_DIR"
expect_no_path "$STARTUP_DIR/$CAPTION.lnk"
expect_no_path "$PROGRAMS_DIR/$CAPTION.lnk"
expect_no_key hkcu 'Software\QUENDRA Software\Dovrance\Settings\Recent'
expect_no_key hklm 'Software\QUENDRA Software\Dovrance'
expect_no_key hklm 'Software\QUENDRA Software'
expect_no_key hklm 'Software\Microsoft\Windows\CurrentVersion\App Paths\Dovrance.exe'
expect_no_key hklm 'Software\Microsoft\Windows\CurrentVersion\Uninstall\QuendraDovrance'
expect_temps_as_before

# The other program's key as it was.
expect_equal "$(key_values hklm 'Software\Velmora Works\Ledger' | tr '\n' ' ')" \
    '"InstallPath"="C:\\Program Files\\Velmora Works\\Ledger" "Licence"="VW-1234" ' \
    "the other program's key"
expect_key hklm 'Software\Velmora Works\Ledger\Accounts'
expect_equal "$(key_values hklm 'Software\Velmora Works\Ledger\Accounts\Main')" '"Currency"="EUR"' \
    "the other program's sub-key Accounts\\Main"
# The link as the user's program left it, and the product's keys that hold it.
link_hex=$(printf '%s' "$target" | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 | tr -s ' \n' ',' | sed 's/^,//; s/,$//')
expect_equal "$(key_values hkcu "$link_key" | tr -d ' \\\n')" "#link\"SymbolicLinkValue\"=hex(6):$link_hex" \
    "the link"
expect_key hkcu 'Software\QUENDRA Software\Dovrance\Settings'
expect_key hkcu 'Software\QUENDRA Software\Dovrance'
harness_finish
