#!/usr/bin/env bash
# The picture folder replaced by a link to a folder of the user's, and a picture that is a link
# to the user's letter: neither is searched, followed or deleted through. The user's files stay
# as they were; the links stay, and so do the install and company folders that hold them; every
# other item of the product goes and TEMP ends as it began.
source "$(dirname "$0")/../harness.sh"
harness_start trap_linked_pictures
for trap in folder picture; do
    echo "--- a linked $trap"
    install_sample
    documents=$(user_documents)
    if [ "$trap" = folder ]; then
        rm -rf "$INSTALL_DIR/vandrel"
        ln -s "$documents/Photos" "$INSTALL_DIR/vandrel"
    else
        ln -s "$documents/letter.txt" "$INSTALL_DIR/vandrel/sky.gif"
    fi
    before=$(fingerprint "$documents")
    unset TEMP_BEFORE

    run_journey ok
    expect_equal "$FIRST_STATUS" 1 "exit status of the first run"
    for name in "${INSTALLED_FILES[@]}" uninstall.exe; do expect_no_path "$INSTALL_DIR/$name"; done
    expect_product_keys_removed
    expect_equal "$(fingerprint "$documents")" "$before" "the user's documents"
    if [ "$trap" = folder ]; then
        expect_equal "$(readlink "$INSTALL_DIR/vandrel")" "$documents/Photos" "the link"
        rm "$INSTALL_DIR/vandrel"
    else
        expect_equal "$(ls -A "$INSTALL_DIR/vandrel")" "sky.gif" "the picture folder holds"
        expect_equal "$(readlink "$INSTALL_DIR/vandrel/sky.gif")" "$documents/letter.txt" "the link"
        rm -r "$INSTALL_DIR/vandrel"
    fi
    expect_equal "$(temp_listing)" "$TEMP_BEFORE" "TEMP afterwards"
done
harness_finish
