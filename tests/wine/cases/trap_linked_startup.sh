#!/usr/bin/env bash
# The user's Startup folder, as the shell-folder value under the current user names it, leads
# through a link (a folder link, which Wine reports with FILE_ATTRIBUTE_REPARSE_POINT) into a
# folder of the user's holding a read-only file of the user's named "QUENDRA Dovrance 98.lnk".
# The link is the Startup folder itself, or a folder on the way to it. Nothing is deleted
# through the link: the user's file stays with its contents and its read-only attribute, the
# link stays, and every other item of the product goes (the Programs shortcut among them) and
# TEMP ends as it began.
source "$(dirname "$0")/../harness.sh"
harness_start trap_linked_startup
user_home="C:\\users\\$WIN_USER"
# Each row: where the link stands, the folder of the user's it leads to, and the Startup
# folder's path below the link.
traps=(
    "Linked Startup|Mine/Startup|"
    "Linked Menu|Mine/Menu|\\StartUp"
)
for row in "${traps[@]}"; do
    start_session_again
    IFS='|' read -r link target below <<<"$row"
    echo "--- Startup: $user_home\\$link$below, $link a link to C:\\${target//\//\\}"
    rm -rf "${TEMP_DIR:?}"/* "$C_DRIVE/Mine" "$C_DRIVE/users/$WIN_USER/$link"
    install_sample
    rm "$STARTUP_DIR/$CAPTION.lnk"  # this user's Startup folder is elsewhere
    user_startup="$C_DRIVE/$target${below//\\//}"
    mkdir -p "$user_startup"
    echo "the user's own file" > "$user_startup/$CAPTION.lnk"
    chmod 444 "$user_startup/$CAPTION.lnk"
    ln -s "$C_DRIVE/$target" "$C_DRIVE/users/$WIN_USER/$link"
    startup_reg="${user_home//\\/\\\\}\\\\$link${below//\\/\\\\}"
    seed_registry <<REG
[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders]
"StartUp"="$startup_reg"
REG
    # The trap works: through the link, Windows programs reach the user's file.
    expect_equal "$("$WINE_LOADER" cmd /c type "$user_home\\$link$below\\$CAPTION.lnk" 2>/dev/null | tr -d '\r')" \
        "the user's own file" "the file a program finds at the Startup shortcut's path"
    before="$(fingerprint "$C_DRIVE/Mine")
$(cd "$C_DRIVE/Mine" && find . -printf '%p %y %m\n' | sort)"
    unset TEMP_BEFORE HANDOFF_BEFORE

    run_journey ok
    expect_removed_but_kept
    expect_no_path "$INSTALL_DIR"
    expect_no_path "$COMPANY_DIR"
    expect_equal "$(fingerprint "$C_DRIVE/Mine")
$(cd "$C_DRIVE/Mine" && find . -printf '%p %y %m\n' | sort)" "$before" "the user's folder (contents, kinds and modes)"
    expect_equal "$(readlink "$C_DRIVE/users/$WIN_USER/$link")" "$C_DRIVE/$target" "the link"
    expect_temps_as_before
done
harness_finish
