#!/usr/bin/env bash
# The whole journey: the installed uninstaller started without a switch while the product runs,
# OK pressed. The product closes and every item of the installation goes, the installed
# uninstaller, the install folder and the empty company folder included; TEMP and the system's
# Temp end as they were.
source "$(dirname "$0")/../harness.sh"
harness_start journey_ok
install_sample
start_product

run_journey ok
echo "from OK to clean Temp folders: $OK_TO_CLEAN_MS ms (from the copy showing: $COPY_TO_CLEAN_MS ms)"
expect_product_gone
expect_no_key hkcu 'Software\QUENDRA Software'
expect_no_key hklm 'Software\QUENDRA Software'
expect_temps_as_before
harness_finish
