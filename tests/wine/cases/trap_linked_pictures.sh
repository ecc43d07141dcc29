#!/usr/bin/env bash
# The picture folder replaced by a link to a folder of the user's: it is neither searched nor
# removed, and nothing in it is deleted. The user's files stay as they were; the link stays, and
# so do the install and company folders that hold it; every other item of the product goes and
# TEMP ends as it began. (A picture that is a link to a file cannot be shown here: Wine reports
# such a link as the plain file it points to, and deletes what it points to, where Windows
# reports it with its own attribute and deletes the link. The simulated Windows shows that case.)
source "$(dirname "$0")/../harness.sh"
harness_start trap_linked_pictures
install_sample
documents=$(user_documents)
rm -rf "$INSTALL_DIR/vandrel"
ln -s "$documents/Photos" "$INSTALL_DIR/vandrel"
before=$(fingerprint "$documents")

run_journey ok
expect_equal "$FIRST_STATUS" 1 "exit status of the first run"
for name in "${INSTALLED_FILES[@]}" uninstall.exe; do expect_no_path "$INSTALL_DIR/$name"; done
expect_product_keys_removed
expect_no_key hklm 'Software\Microsoft\Windows\CurrentVersion\Uninstall\QuendraDovrance'
expect_equal "$(fingerprint "$documents")" "$before" "the user's documents"
expect_equal "$(readlink "$INSTALL_DIR/vandrel")" "$documents/Photos" "the link"
expect_equal "$(ls -A "$INSTALL_DIR")" "vandrel" "the install folder holds"
expect_path "$COMPANY_DIR"
expect_temps_as_before
harness_finish
