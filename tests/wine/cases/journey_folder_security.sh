#!/usr/bin/env bash
# The folder the first run makes for its copy: where it is made and the security descriptor the
# program asks Windows for when it creates it, read back from Wine's trace of the requests. It is
# made in the system's Temp (C:\windows\temp), and nothing at all is made or written in the
# user's TEMP: the only items made in the journey are the folder, the copy and the script in it,
# and the file each run makes to learn that it may change the install folder (QuendraDovrance,
# and QuendraDovrancf for the removal run), which goes when its handle is closed
# (delete-on-close).
# The folder is made and opened in one request (NtCreateFile): made new (create=2), a folder,
# never through a link at its name (FILE_OPEN_REPARSE_POINT), sharing read and write but not
# delete, under the base name and a random number that changes from run to run.
# The descriptor: owned by Administrators, its own access list, not inherited, full control for
# SYSTEM and Administrators and nothing for anyone else, each passed on to what is made in it,
# and a high integrity label with no write up; and what Wine reports for the folder afterwards
# (Wine keeps the list as Unix permissions and enforces none of it): no access for others.
source "$(dirname "$0")/../harness.sh"
harness_start journey_folder_security traced
install_sample
# What Wine's server serves in the journey goes to trace.
mark_trace
"$WINE_LOADER" "$(to_windows_path "$WIN64_BUILD/tools/folder_security.exe")" "$HANDOFF_WIN" 60 \
    > "$WORK/security" 2>/dev/null &
reader=$!
sleep 2
run_journey ok
wait "$reader"
served_since_mark "$WORK/trace"
expect_removed_but_kept
expect_temps_as_before

# Each item made or written (a create request other than "open"): the name the program gave,
# then the Unix path Wine reached, unescaped.
made=$(grep -a ' create_file( ' "$WORK/trace" | grep -av ' create=1,' |
    sed -n 's/.*,name=L"\(.*\)"}, filename="\(.*\)" )$/\1|\2/p' | sed 's/\\\\/\\/g')
echo "items made in the journey:"; echo "$made" | sed 's/^/    /'
folders=$(grep -a ' create_file( ' "$WORK/trace" | grep -a ' create=2, options=[0-9a-f]*[13579bdf],' |
    sed -n 's/.*,name=L"\(.*\)"}, filename="\(.*\)" )$/\1|\2/p' | sed 's/\\\\/\\/g')
name=$(echo "$folders" | cut -d'|' -f1 | sed 's/.*\\//')
expect_equal "$(echo "$folders" | wc -l) $(echo "$name" | grep -Ec '^QuendraUninstall[0-9]{1,10}$')" "1 1" \
    "one folder made, named QuendraUninstall and a number: $name"
expect_equal "$(echo "$folders" | cut -d'|' -f1 | tr '[:upper:]' '[:lower:]')" \
    "$(echo "\\??\\$HANDOFF_WIN\\$name" | tr '[:upper:]' '[:lower:]')" "the folder made, by name"
folder_unix=$(echo "$folders" | cut -d'|' -f2)
expect_equal "$(readlink -f "$(dirname "$folder_unix")")/$(basename "$folder_unix")" \
    "$(readlink -f "$HANDOFF_DIR")/$name" "the folder made, on the Unix side"
# Made and opened in one request: a folder (FILE_DIRECTORY_FILE, 0x1) never made through a link
# at its name (FILE_OPEN_REPARSE_POINT, 0x200000), sharing read and write but not delete.
request=$(grep -a ' create_file( ' "$WORK/trace" | grep -a "$name\"" | grep -a ' create=2,' | head -n1)
opts=$(echo "$request" | sed -n 's/.* options=\([0-9a-f]*\),.*/\1/p')
expect_equal "$(echo "$request" | sed -n 's/.* sharing=\([0-9a-f]*\),.*/\1/p') $(( 0x${opts:-0} & 0x200001 ))" \
    "00000003 $(( 0x200001 ))" "the folder's request: sharing, options"
expect_equal "$(echo "$made" | cut -d'|' -f1 | tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')" \
    "$({ printf '\\??\\%s\\%s%s\n' "$HANDOFF_WIN" "$name" "" "$HANDOFF_WIN" "$name" '\delme1.bat' \
             "$HANDOFF_WIN" "$name" '\uninstall.exe'
         printf '\\??\\C:\\Program Files\\QUENDRA Software\\Dovrance\\QuendraDovranc%s\n' e f; } |
        tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')" "every item made or written in the journey"
# The rights' test files: made new, with delete-on-close (FILE_DELETE_ON_CLOSE, 0x1000).
options=$(grep -a ' create_file( ' "$WORK/trace" | grep -a 'Dovrance\\\\QuendraDovranc[ef]"' |
    sed -n 's/.* create=\([0-9]*\), options=\([0-9a-f]*\),.*/\1 \2/p')
expect_equal "$(echo "$options" | while read -r create opts; do echo "$create $(( 0x$opts & 0x1000 ))"; done | tr '\n' ' ')" \
    "2 4096 2 4096 " "the rights' test files made new and deleted on close"
temp_lower=$(echo "\\??\\$TEMP_WIN\\" | tr '[:upper:]' '[:lower:]')
expect_equal "$(echo "$made" | cut -d'|' -f1 | tr '[:upper:]' '[:lower:]' | grep -F "$temp_lower")" "" \
    "items made or written in the user's TEMP"

asked=$(grep -a 'create_file(' "$WORK/trace" | grep -a "$name\"" | grep -a ' create=2,' | sed -n 's/.*\(sd={.*}\),name=.*/\1/p' | head -n1)
echo "asked for: $asked"
expected='sd={control=00001014,owner=S-1-5-32-544,group=<not present>,sacl={{type=SYSTEM_MANDATORY_LABEL,flags=3,mask=1,sid=S-1-16-12288}},dacl={{type=ACCESS_ALLOWED,flags=3,mask=1f01ff,sid=S-1-5-18},{type=ACCESS_ALLOWED,flags=3,mask=1f01ff,sid=S-1-5-32-544}}}'
expect_equal "$asked" "$expected" "the security asked for"
reported=$(tr -d '\r' < "$WORK/security")
echo "Wine reports: $reported"
case "$reported" in
"$name D:"*"(A;OICI;FA;;;SY)"*) pass "the folder's security read back" ;;
*) fail "the folder's security read back: $reported" ;;
esac
case "$reported" in
*";;;WD)"*) fail "others may read the folder: $reported" ;;
*) pass "no access for others" ;;
esac
harness_finish
