#!/usr/bin/env bash
# The removal run started by hand from the installed uninstaller of a product installed from a
# CD-ROM, every file read-only. The run cannot delete its own file while it runs and gives it
# its attribute back; before it starts its script it clears its own file's attributes (del
# passes over a read-only file, and the script would only wait out its tries), so the script
# deletes the file once the run has ended, then itself, and every process of the prefix ends.
source "$(dirname "$0")/../harness.sh"
harness_start removal_run_read_only_install
install_sample
for name in "${INSTALLED_FILES[@]}" "${PICTURES[@]}" uninstall.exe; do chmod 444 "$INSTALL_DIR/$name"; done
start_ms=$(now_ms)
run_program "$INSTALL_WIN\\uninstall.exe" /internally
expect_equal "$(wait_program)" 1 "exit status"
wait_prefix 30
echo "time from start to the last process's end: $(( $(now_ms) - start_ms )) ms"
expect_product_files_removed
expect_no_path "$INSTALL_DIR/delme1.bat"
expect_product_keys_removed
expect_temps_as_before
harness_finish
