#!/usr/bin/env bash
# Links that another program of the user left before the uninstall in TEMP and in the system's
# Temp, at the names the uninstaller used to write: uninstall.exe a hard link to the user's
# letter, or a symbolic link to it or to a file that does not exist, and delme1.bat to
# delme5.bat links to the letter. The uninstaller writes none of them and deletes none of them:
# the letter stays as it was, no file is made where a link points (the folder it would go into
# is not changed at all, not even for a moment), the product goes and both Temp folders end as
# they began.
source "$(dirname "$0")/../harness.sh"
harness_start trap_links_at_the_copy
for trap in hard symbolic missing; do
    start_session_again
    echo "--- TEMP\\uninstall.exe: a $trap link"
    install_sample
    documents=$(user_documents)
    rm -rf "${TEMP_DIR:?}"/* "$HANDOFF_DIR"/uninstall.exe "$HANDOFF_DIR"/delme*.bat "$C_DRIVE/Elsewhere"
    mkdir "$C_DRIVE/Elsewhere"
    for place in "$TEMP_DIR" "$HANDOFF_DIR"; do
        case $trap in
        hard) ln "$documents/letter.txt" "$place/uninstall.exe" ;;
        symbolic) ln -s "$documents/letter.txt" "$place/uninstall.exe" ;;
        missing) ln -s "$C_DRIVE/Elsewhere/evil.exe" "$place/uninstall.exe" ;;
        esac
        for n in 1 2 3 4 5; do ln -s "$documents/letter.txt" "$place/delme$n.bat"; done
    done
    before=$(fingerprint "$documents")
    elsewhere=$(stat -c %y "$C_DRIVE/Elsewhere")
    unset TEMP_BEFORE HANDOFF_BEFORE

    run_journey ok
    expect_removed_but_kept
    expect_no_path "$INSTALL_DIR"
    expect_no_path "$COMPANY_DIR"
    expect_equal "$(fingerprint "$documents")" "$before" "the user's documents"
    expect_temps_as_before
    expect_equal "$(stat -c %y "$C_DRIVE/Elsewhere")" "$elsewhere" "the folder a link points into, last changed"
done
harness_finish
