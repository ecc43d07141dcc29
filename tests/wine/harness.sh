# Shared steps of the end-to-end tests: a throwaway Wine prefix and X display per test, the
# sample installation, the program's runs and the checks of what is left afterwards.
# Source it from a test script; every test calls harness_start first.

set -u
WINE_LOADER=${WINE_LOADER:-/usr/lib/wine/wine64}
WINE_SERVER=${WINE_SERVER:-/usr/lib/wine/wineserver64}
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WIN64_BUILD=${WIN64_BUILD:-$ROOT/build/win64}
WINE_TEMPLATE=${WINE_TEMPLATE:-$ROOT/build/host/wine-template}
WINE_WORK=${WINE_WORK:-$ROOT/build/host/wine-work}
CAPTION="QUENDRA Dovrance 98"
INSTALL_WIN="C:\\Program Files\\QUENDRA Software\\Dovrance"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"

FAILURES=0
fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }
pass() { echo "ok: $*"; }

# Makes the template prefix once; every test copies it.
make_template() {
    [ -f "$WINE_TEMPLATE/prefix/system.reg" ] && return 0
    rm -rf "$WINE_TEMPLATE" && mkdir -p "$WINE_TEMPLATE"
    WINEPREFIX="$WINE_TEMPLATE/prefix" "$WINE_LOADER" wineboot -i >/dev/null 2>&1
    WINEPREFIX="$WINE_TEMPLATE/prefix" "$WINE_SERVER" -w
    [ -f "$WINE_TEMPLATE/prefix/system.reg" ]
}

harness_stop() {
    report_times
    end_session_keeper
    "$WINE_SERVER" -k >/dev/null 2>&1
    "$WINE_SERVER" -w >/dev/null 2>&1
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
    [ "${KEEP_PREFIX:-0}" = 1 ] || remove_work
}

# remove_work: the case's folder, its prefix's layer unmounted first.
remove_work() {
    mountpoint -q "$WORK/prefix" && { umount "$WORK/prefix" || umount -l "$WORK/prefix"; }
    rm -rf "$WORK"
}

# The harness's own waits and polls start no program: in the virtual machine each program started
# costs its CPUs about a twentieth of a second (an xdotool search nearly half a second), and polls
# that started several a turn took a CPU of their own from the program they watched.
# read_clock: the clock in milliseconds into CLOCK_MS; now_ms prints it.
read_clock() { CLOCK_MS=$(( ${EPOCHREALTIME/[.,]/} / 1000 )); }
now_ms() { read_clock; echo "$CLOCK_MS"; }

# pause SECONDS: a read that times out on a pipe nobody writes to.
exec {PAUSE_FD}<> <(:)
pause() { read -rt "$1" -u "$PAUSE_FD" || :; }

# Where a case's time goes: "KIND MS" lines in $WORK/times (written from subshells too), summed
# by report_times when the case ends. KIND: prefix, session, desktop (the set-up), program (a run
# of a program started by run_program, from its start to its end) and wait (for an event).
spent() { echo "$1 $(( $(now_ms) - $2 ))" >> "$WORK/times"; }

report_times() {
    [ -f "${WORK:-}/times" ] || return 0
    awk -v total="$(( $(now_ms) - CASE_START_MS ))" '
        { ms[$1] += $2 }
        function s(kind) { return sprintf("%.1f", ms[kind] / 1000) }
        END {
            printf "time: set-up %.1f s (prefix %s, Wine'"'"'s server and services %s, desktop %s), program runs %s s, waiting %s s, whole case %.1f s\n",
                (ms["prefix"] + ms["session"] + ms["desktop"]) / 1000, s("prefix"), s("session"), s("desktop"),
                s("program"), s("wait"), total / 1000
        }' "$WORK/times"
}

# copy_prefix: the case's own prefix. With WINE_PREFIX_LAYER=1 (as root, in the virtual
# machine) the template is not copied: the case's changes go to a layer of their own over it
# (overlayfs), made in a moment and thrown away with the case; the template never changes.
copy_prefix() {
    if [ "${WINE_PREFIX_LAYER:-0}" = 1 ]; then
        mkdir -p "$WORK/prefix" "$WORK/layer/changes" "$WORK/layer/work"
        mount -t overlay overlay -o "lowerdir=$WINE_TEMPLATE/prefix,upperdir=$WORK/layer/changes,workdir=$WORK/layer/work,redirect_dir=on" \
            "$WORK/prefix"
    else
        cp -a "$WINE_TEMPLATE/prefix" "$WORK/prefix"
    fi
}

# start_session: Wine's session of the prefix (its server, its services and the desktop) started
# and kept up by one idle process, so that each program the case starts afterwards starts in a
# ready session and its own start is what the case's time limits measure. The idle process is a
# command interpreter reading a pipe that stays open; it starts from the root folder, because the
# services take the first process's current folder as theirs. Wine starts it through its start
# program, for which it makes the desktop first: once the interpreter runs, a program that looks
# for a window finds the desktop ready (a program started only to make it cost each session
# about a second more in the virtual machine). wait_prefix ends it. With
# WINE_SESSION_LOCK naming a file, cases that run side by side start their sessions one at a
# time: started together, each took three to four times as long.
#   start_session [TRACE]: with TRACE, a server started anew (none may be running) prints every
#   request it serves, the session's own start among them, to the file TRACE (see mark_trace).
start_session() { with_session_lock start_session_now "$(now_ms)" "${1:-}"; }

# with_session_lock COMMAND...: runs COMMAND holding WINE_SESSION_LOCK, when it names a file; the
# programs COMMAND starts (the session's, which outlive it) do not inherit the lock.
with_session_lock() {
    local lock status=0
    [ -n "${WINE_SESSION_LOCK:-}" ] || { "$@"; return; }
    exec {lock}>"$WINE_SESSION_LOCK"
    flock "$lock"
    "$@" {lock}>&- || status=$?
    exec {lock}>&-
    return $status
}

start_session_now() {
    local t=$1 deadline
    end_session_keeper
    if [ -n "$2" ]; then
        "$WINE_SERVER" -d1 2>"$2" || { fail "Wine's server did not start with its trace"; return 1; }
    fi
    rm -f "$WORK/keeper" "$WORK/session-up"
    mkfifo "$WORK/keeper"
    sleep infinity > "$WORK/keeper" 2>/dev/null &
    KEEPER_PID=$!
    (cd / && exec "$WINE_LOADER" cmd /q /k "echo up> $(to_windows_path "$WORK/session-up")" \
        < "$WORK/keeper" >/dev/null 2>&1) &
    deadline=$(( $(now_ms) + 180000 ))
    while [ ! -s "$WORK/session-up" ] && read_clock && [ "$CLOCK_MS" -lt "$deadline" ]; do pause 0.1; done
    spent session "$t"
    [ -s "$WORK/session-up" ] || { fail "Wine's session did not start within 180 s"; return 1; }
}

# restart_session: once the case's programs have ended, the session ends (its registry saved)
# and a ready one starts.
restart_session() {
    end_session_keeper
    "$WINE_SERVER" -w
    start_session
}

# mark_trace: in a case started with "harness_start NAME traced", whose server prints every
# request it serves to server-trace, marks where the journey begins; served_since_mark FILE then
# writes to FILE only what the server served after the mark, the journey's requests and not the
# session's own start nor the case's installation.
mark_trace() { TRACE_MARK=$(stat -c %s "$WORK/server-trace"); }

served_since_mark() { tail -c +$((TRACE_MARK + 1)) "$WORK/server-trace" > "$1"; }

# start_session_again: a ready session for the next row of a case whose last row's journey
# ended it, so that the row's programs find Wine's services up and never start them themselves
# (from the row's own folders) inside a wait for a window.
start_session_again() {
    [ -n "${KEEPER_PID:-}" ] || start_session
}

# end_session_keeper: the idle process reads the end of its pipe and ends.
end_session_keeper() {
    [ -n "${KEEPER_PID:-}" ] && kill "$KEEPER_PID" 2>/dev/null
    KEEPER_PID=""
}

# harness_start NAME [traced|installed]: own prefix (copied from the template), own display and a
# ready Wine session for this test; with "traced", under a server that prints every request it
# serves to $WORK/server-trace (see mark_trace); with "installed", with the sample installed and
# its registry saved before the session starts (see use_saved_sample_registry).
harness_start() {
    local mode=${2:-}
    WORK="$WINE_WORK/$1"
    CASE_START_MS=$(now_ms)
    rm -rf "$WORK" && mkdir -p "$WORK"
    copy_prefix || { echo "FAIL: no prefix of the case's own in $WORK/prefix"; exit 1; }
    spent prefix "$CASE_START_MS"
    export WINEPREFIX="$WORK/prefix"
    trap harness_stop EXIT
    local t
    t=$(now_ms)
    if [ "${USE_OWN_DISPLAY:-0}" != 1 ]; then
        exec 3>"$WORK/display"
        Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
        XVFB_PID=$!
        exec 3>&-
        for _ in $(seq 300); do [ -s "$WORK/display" ] && break; pause 0.1; done
        export DISPLAY=":$(head -n1 "$WORK/display")"
    fi
    spent desktop "$t"
    if [ "$mode" = installed ]; then
        t=$(now_ms)
        use_saved_sample_registry
        spent prefix "$t"
    fi
    if [ "$mode" = traced ]; then start_session "$WORK/server-trace"; else start_session; fi
    # WINE_WINDOWS_VERSION (win95, win98, nt40, winxp, win7, win10): the Windows version that
    # Wine presents to every program of this prefix.
    if [ -n "${WINE_WINDOWS_VERSION:-}" ]; then
        seed_registry <<REG
[HKEY_CURRENT_USER\\Software\\Wine]
"Version"="$WINE_WINDOWS_VERSION"
REG
        echo "Wine presents itself as $WINE_WINDOWS_VERSION"
    fi
    C_DRIVE="$WINEPREFIX/drive_c"
    WIN_USER=$(ls "$C_DRIVE/users" | grep -vx Public | head -n1)
    TEMP_DIR="$C_DRIVE/users/$WIN_USER/Temp"
    TEMP_WIN="C:\\users\\$WIN_USER\\Temp"
    mkdir -p "$TEMP_DIR"
    # Where the first run makes the folder of its own for its copy: elevated on Vista and later
    # (under Wine always, whatever version it presents) the system's own Temp, not TEMP.
    HANDOFF_DIR="$C_DRIVE/windows/temp"
    HANDOFF_WIN='C:\windows\temp'
    mkdir -p "$HANDOFF_DIR"
    STARTUP_DIR="$C_DRIVE/users/$WIN_USER/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/StartUp"
    PROGRAMS_DIR="$C_DRIVE/users/$WIN_USER/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
    COMPANY_DIR="$C_DRIVE/Program Files/QUENDRA Software"
    INSTALL_DIR="$COMPANY_DIR/Dovrance"
    if [ "$mode" = installed ]; then install_sample_files; fi
}

# seed_registry: REGEDIT4 lines on standard input, imported in one regedit run.
seed_registry() {
    { echo "REGEDIT4"; echo; cat; } > "$WORK/seed.reg"
    "$WINE_LOADER" regedit /S "$(to_windows_path "$WORK/seed.reg")" >/dev/null 2>&1
}

# seed_registry_unicode: lines in UTF-8 on standard input, for names outside the ANSI code page;
# regedit reads them as a UTF-16 file with a byte-order mark.
seed_registry_unicode() {
    { printf '\xff\xfe'
      { echo "Windows Registry Editor Version 5.00"; echo; cat; } | sed 's/$/\r/' |
          iconv -f UTF-8 -t UTF-16LE; } > "$WORK/seed.reg"
    "$WINE_LOADER" regedit /S "$(to_windows_path "$WORK/seed.reg")" >/dev/null 2>&1
}

# use_profile NAME: the user's TEMP and Startup and Programs folders in a profile named NAME
# (any letters), set as the prefix's TEMP and TMP and its shell-folder values.
use_profile() {
    local profile="C:\\\\users\\\\$1"  # escaped for the .reg file
    TEMP_DIR="$C_DRIVE/users/$1/Temp"
    TEMP_WIN="C:\\users\\$1\\Temp"
    STARTUP_DIR="$C_DRIVE/users/$1/Start Menu/Programs/StartUp"
    PROGRAMS_DIR="$C_DRIVE/users/$1/Start Menu/Programs"
    mkdir -p "$TEMP_DIR" "$STARTUP_DIR"
    seed_registry_unicode <<REG
[HKEY_CURRENT_USER\\Environment]
"TEMP"="$profile\\\\Temp"
"TMP"="$profile\\\\Temp"

[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders]
"StartUp"="$profile\\\\Start Menu\\\\Programs\\\\StartUp"
"Programs"="$profile\\\\Start Menu\\\\Programs"
REG
}

to_windows_path() { echo "Z:$(echo "$1" | sed 's|/|\\|g')"; }

INSTALLED_FILES=("Dovrance.exe" "Tessily.htm" "quillane.txt" "ovelt.txt"
    "QUENDRA Dovrance 98 Wendrip.url" "pellory.htm" "skelvin.htm" "torvic.exe" "kwandle.exe"
    "kwandle_dll.dll" "pobbelin.mid")
PICTURES=("vandrel/hill.bmp" "vandrel/lake.jpg" "vandrel/Sky Line.gif")

# install_sample: the files, pictures and installed uninstaller, InstallPath, the keys under
# both roots (nested below the current user), the App Paths and uninstall entries and both
# shortcuts in the folders the prefix's shell-folder values name.
install_sample() {
    install_sample_files
    sample_registry | seed_registry
}

install_sample_files() {
    mkdir -p "$INSTALL_DIR/vandrel" "$STARTUP_DIR" "$PROGRAMS_DIR"
    local name
    for name in "${INSTALLED_FILES[@]}" "${PICTURES[@]}"; do echo "$name" > "$INSTALL_DIR/$name"; done
    cp "$WIN64_BUILD/uninstall.exe" "$INSTALL_DIR/uninstall.exe"
    echo shortcut > "$STARTUP_DIR/$CAPTION.lnk"
    echo shortcut > "$PROGRAMS_DIR/$CAPTION.lnk"
}

# sample_registry: the sample installation's keys and values, as seed_registry reads them.
sample_registry() {
    local install_reg=${INSTALL_WIN//\\/\\\\}
    cat <<REG
[HKEY_LOCAL_MACHINE\\Software\\QUENDRA Software\\Dovrance]
"InstallPath"="$install_reg"
"Version"="1.0"

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Dovrance.exe]
@="$install_reg\\\\Dovrance.exe"

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuendraDovrance]
"DisplayName"="QUENDRA Dovrance 98"
"UninstallString"="$install_reg\\\\uninstall.exe"

[HKEY_CURRENT_USER\\Software\\QUENDRA Software\\Dovrance]
"Player"="Anna"

[HKEY_CURRENT_USER\\Software\\QUENDRA Software\\Dovrance\\Settings]
"Sound"=dword:00000001

[HKEY_CURRENT_USER\\Software\\QUENDRA Software\\Dovrance\\Settings\\Recent]
"1"="game one"

[HKEY_CURRENT_USER\\Software\\QUENDRA Software\\Dovrance\\Settings\\Recent\\Deep]
"x"="y"
REG
}

# use_saved_sample_registry: before the case's session starts, its prefix gets the registry of a
# prefix in which the sample's keys were made and saved (system.reg and user.reg): what a case
# reads that installs the sample, ends its session (the registry saved) and starts one again,
# without those two session starts. Made once from the template by the first case that needs it
# and kept beside the template, named after the keys it holds.
use_saved_sample_registry() {
    local saved lock
    saved="$WINE_TEMPLATE/sample-registry-$(sample_registry | cksum | cut -d' ' -f1)"
    exec {lock}>"$WINE_TEMPLATE/sample-registry.lock"
    flock "$lock"
    [ -f "$saved/user.reg" ] || make_saved_sample_registry "$saved"
    exec {lock}>&-
    cp "$saved/system.reg" "$saved/user.reg" "$WINEPREFIX/" ||
        { echo "FAIL: no saved registry of the sample in $saved"; exit 1; }
}

# make_saved_sample_registry FOLDER: the sample's keys made in a prefix of the template's (in a
# session of its own, started one at a time like the cases' sessions), its registry saved into
# FOLDER.
make_saved_sample_registry() {
    ( WORK="$1.making"
      rm -rf "$WORK" "$1" && mkdir -p "$WORK" || exit 1
      copy_prefix || exit 1
      export WINEPREFIX="$WORK/prefix"
      with_session_lock seed_sample_registry
      mkdir -p "$WORK/saved" && cp "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" "$WORK/saved/" &&
          grep -qi '^\[Software\\\\QUENDRA Software\\\\Dovrance\]' "$WORK/saved/system.reg" &&
          mv "$WORK/saved" "$1"
      remove_work )
}

# seed_sample_registry: the sample's keys made in the prefix, and its registry saved once every
# program of the prefix has ended.
seed_sample_registry() { sample_registry | seed_registry; "$WINE_SERVER" -w; }

# start_product [UNIX_EXE WINDOWS_EXE [/slow]]: the stand-in for the running product, by default
# from C:\product; it leaves C:\product\closed.txt when it is asked to close (with /slow, two
# seconds later, after saving its settings under the current user). Returns once its window is
# there, the window the program looks for.
start_product() {
    local unix_exe=${1:-$C_DRIVE/product/product_window.exe}
    local windows_exe=${2:-'C:\product\product_window.exe'}
    mkdir -p "$C_DRIVE/product"
    cp "$WIN64_BUILD/tools/product_window.exe" "$unix_exe"
    "$WINE_LOADER" "$windows_exe" "${@:3}" 'C:\product\closed.txt' >/dev/null 2>&1 &
    PRODUCT_PID=$!
    local t
    t=$(now_ms)
    # xdotool looks every half second itself: one program started, not one a look.
    if timeout 60 xdotool search --sync --name "^$CAPTION \\(test stand-in\\)\$" >/dev/null 2>&1; then
        spent wait "$t"
        return 0
    fi
    spent wait "$t"
    fail "the product's window did not show within 60 s"
}

# run_program WINDOWS_PATH [ARG...]: starts the program in the background; wait_program gives
# its exit status.
# What TEMP and the system's Temp held before the first program started is what they must hold
# in the end (TEMP_BEFORE, HANDOFF_BEFORE; a case that runs the program again over a changed
# world unsets both), and the scripts there then are not the program's (SCRIPTS_BEFORE). With
# PROGRAM_LOG set, what Wine prints for the program (its traces) goes there.
run_program() {
    rm -f "$WORK/status"
    TEMP_BEFORE=${TEMP_BEFORE-$(temp_listing)}
    HANDOFF_BEFORE=${HANDOFF_BEFORE-$(handoff_listing)}
    SCRIPTS_BEFORE=$(scripts_shown)
    ( t=$(now_ms); "$WINE_LOADER" "$@" >"${PROGRAM_LOG:-/dev/null}" 2>&1; status=$?; spent program "$t"
      echo $status > "$WORK/status" ) &
    PROGRAM_PID=$!
}

# Polls for the status file, so that it also works inside $(...).
wait_program() {
    local t
    t=$(now_ms)
    for _ in $(seq 600); do
        [ -s "$WORK/status" ] && { spent wait "$t"; cat "$WORK/status"; return 0; }
        pause 0.1
    done
    spent wait "$t"
    echo "still running"
}

# wait_box [SECONDS]: prints the X window id of the program's message box once it shows.
wait_box() {
    local id t
    t=$(now_ms)
    id=$(timeout "${1:-30}" xdotool search --sync --name "^$CAPTION\$" 2>/dev/null | head -n1)
    spent wait "$t"
    [ -n "$id" ] && echo "$id"
}

box_text() { "$WINE_LOADER" "$(to_windows_path "$WIN64_BUILD/tools/box_text.exe")" "$CAPTION" 2>/dev/null | tr -d '\r'; }

# answer_box ID ok|cancel
answer_box() {
    local key=Return
    [ "$2" = cancel ] && key=Escape
    xdotool key --window "$1" "$key"
}

# Starts the installed uninstaller, answers its question with OK and sets MESSAGE to the text of
# the box that follows (empty when none shows within 10 s).
answer_ok_and_read_message() {
    local box
    MESSAGE=""
    run_program "$INSTALL_WIN\\uninstall.exe"
    box=$(wait_box) || { fail "no question shown"; return; }
    answer_box "$box" ok
    for _ in $(seq 100); do
        MESSAGE=$(box_text)
        [ -n "$MESSAGE" ] && [ "$MESSAGE" != "This will uninstall $CAPTION." ] && break
        pause 0.1
    done
}

# wait_prefix [SECONDS]: until every process of the prefix has ended and the registry is saved
# (the session's idle process is told to end first); a process still running after the limit (a
# box nobody answers, a script that loops) fails.
wait_prefix() {
    local t
    t=$(now_ms)
    end_session_keeper
    if ! timeout "${1:-60}" "$WINE_SERVER" -w; then
        fail "processes of the prefix still running after ${1:-60} s"
        "$WINE_SERVER" -k
        "$WINE_SERVER" -w
    fi
    spent wait "$t"
}

# has_key hklm|hkcu 'Software\Key\Path': read from the saved registry once the prefix ended.
# Wine saves a key of its own only when it has values or no sub-keys, so a sub-key's section
# also shows that the key is there.
has_key() {
    local file=system.reg
    [ "$1" = hkcu ] && file=user.reg
    local escaped=${2//\\/\\\\\\\\}
    grep -qi "^\[$escaped\(\]\|\\\\\\\\\)" "$WINEPREFIX/$file"
}

# new_processes LOG: each process that Wine's server was asked to create (its trace, with
# harness_start NAME traced and mark_trace), one a line: "console=C flags=F show=S", the image's
# path and the command line, separated by "|", unescaped.
new_processes() {
    grep -a ' new_process( ' "$1" | sed -e 's/}, env=L".*//' \
        -e 's/.*info={.*,console=\([0-9a-f]*\),.*,flags=\([0-9a-f]*\),show=\([0-9a-f]*\),.*,imagepath=L"\(.*\)",cmdline=L"\(.*\)",title=L".*/console=\1 flags=\2 show=\3|\4|\5/' \
        -e 's/\\\(.\)/\1/g'
}

# key_values hklm|hkcu 'Software\Key\Path': the key's own lines in the saved registry (its
# values, and "#link" for a registry link), without Wine's timestamps; nothing when the key is
# not saved.
key_values() {
    local file=system.reg
    [ "$1" = hkcu ] && file=user.reg
    WANT="[${2//\\/\\\\}]" awk '
        BEGIN { want = ENVIRON["WANT"] }
        /^\[/ { header = $0; sub(/\] [0-9]+$/, "]", header); inside = tolower(header) == tolower(want); next }
        inside && NF && !/^#time=/ { print }
        !NF { inside = 0 }' "$WINEPREFIX/$file"
}

expect_key() { if has_key "$1" "$2"; then pass "key $1\\$2 is there"; else fail "key $1\\$2 is gone"; fi; }
expect_no_key() { if has_key "$1" "$2"; then fail "key $1\\$2 is still there"; else pass "key $1\\$2 is gone"; fi; }
expect_path() { if [ -e "$1" ]; then pass "$1 is there"; else fail "$1 is gone"; fi; }
expect_no_path() { if [ -e "$1" ]; then fail "$1 is still there"; else pass "$1 is gone"; fi; }
expect_equal() { if [ "$1" = "$2" ]; then pass "$3: $1"; else fail "$3: '$1', expected '$2'"; fi; }

# temp_listing: what the user's TEMP holds, one name a line; handoff_listing: the same for the
# system's Temp, where the first run makes its folder.
temp_listing() { ls -A "$TEMP_DIR" | sort; }
handoff_listing() { ls -A "$HANDOFF_DIR" | sort; }

# expect_temps_as_before: TEMP and the system's Temp hold exactly what they held before the
# program first started: nothing new, nothing lost.
expect_temps_as_before() {
    expect_equal "$(temp_listing)" "$TEMP_BEFORE" "TEMP afterwards"
    expect_equal "$(handoff_listing)" "$HANDOFF_BEFORE" "the system's Temp afterwards"
}

harness_finish() {
    if [ "$FAILURES" -gt 0 ]; then
        echo "$FAILURES check(s) failed"
        exit 1
    fi
    echo "all checks passed"
    exit 0
}

# find_copy: the program's copy, in the folder of its own that the first run makes in the
# system's Temp (or in TEMP, where a first run that is not elevated would make it; or, for a
# removal run started by hand, in TEMP itself); prints its path.
find_copy() {
    local copy
    for copy in "$HANDOFF_DIR"/QuendraUninstall*/uninstall.exe "$TEMP_DIR"/QuendraUninstall*/uninstall.exe \
        "$TEMP_DIR/uninstall.exe"; do
        [ -e "$copy" ] && cmp -s "$copy" "$WIN64_BUILD/uninstall.exe" && { echo "$copy"; return 0; }
    done
    return 1
}

# read_scripts: every delme script in the places find_copy looks at, into the array SCRIPTS;
# scripts_shown prints them, one path a line.
read_scripts() {
    local script
    SCRIPTS=()
    for script in "$HANDOFF_DIR"/QuendraUninstall*/delme*.bat "$TEMP_DIR"/QuendraUninstall*/delme*.bat \
        "$TEMP_DIR"/delme*.bat; do
        [ -e "$script" ] && SCRIPTS+=("$script")
    done
    return 0
}
scripts_shown() { read_scripts; [ ${#SCRIPTS[@]} -eq 0 ] || printf '%s\n' "${SCRIPTS[@]}"; }

# is_listed NAME LINES: NAME is one of the lines.
is_listed() { [[ $'\n'"$2"$'\n' == *$'\n'"$1"$'\n'* ]]; }

# read_names FOLDER: the names FOLDER holds, hidden ones and broken links too (as ls -A lists
# them), into the array NAMES.
read_names() {
    local path
    NAMES=()
    for path in "$1"/* "$1"/.[!.]* "$1"/..?*; do
        { [ -e "$path" ] || [ -L "$path" ]; } && NAMES+=("${path##*/}")
    done
    return 0
}

# new_script_shown: a delme script there that was not there when the program started.
new_script_shown() {
    local script
    read_scripts
    for script in "${SCRIPTS[@]}"; do
        is_listed "$script" "$SCRIPTS_BEFORE" || return 0
    done
    return 1
}

# holds_only FOLDER LINES: FOLDER holds no name that is not one of the lines.
holds_only() {
    local name
    read_names "$1"
    for name in "${NAMES[@]}"; do
        is_listed "$name" "$2" || return 1
    done
}

# temp_is_clean: neither TEMP nor the system's Temp holds anything that it did not hold when
# the program started (TEMP_BEFORE, HANDOFF_BEFORE).
temp_is_clean() { holds_only "$TEMP_DIR" "$TEMP_BEFORE" && holds_only "$HANDOFF_DIR" "$HANDOFF_BEFORE"; }

# list_polled FOLDER: what FOLDER holds after a ".:" line, then what each folder of the
# program's there holds after a "NAME:" line, one name a line (as "ls -A . QuendraUninstall*"
# lists them there).
list_polled() {
    local folder
    read_names "$1"
    echo ".:"
    [ ${#NAMES[@]} -eq 0 ] || printf '%s\n' "${NAMES[@]}"
    for folder in "$1"/QuendraUninstall*; do
        [ -d "$folder" ] || continue
        read_names "$folder"
        echo "${folder##*/}:"
        [ ${#NAMES[@]} -eq 0 ] || printf '%s\n' "${NAMES[@]}"
    done
}

# watch_removal [SECONDS]: polls until the program's copy has shown and TEMP and the system's
# Temp are clean again, keeping every name seen in the system's Temp in $WORK/seen and in TEMP
# in $WORK/seen-temp (each poll a listing of the folder, then of each folder of the program's
# there, after a "NAME:" line). Sets the clock times (ms) COPY_MS (the copy shows: the first
# visible act after the answer), FIRST_END_MS (the first run has ended), SCRIPT_MS (a new script
# shows) and CLEAN_MS; each stays empty when it did not happen in time.
# Between polls it waits for the next change in either folder, or in a folder below (inotify),
# 50 ms at most: each name made there is kept as it was made, even one gone before the poll, and
# the shell does not list the folders over and over while nothing changes (in the virtual
# machine that took most of a CPU from the programs it watched).
watch_removal() {
    COPY_MS="" FIRST_END_MS="" SCRIPT_MS="" CLEAN_MS=""
    local start deadline t events watcher path
    start=$(now_ms)
    deadline=$(( start + ${1:-60} * 1000 ))
    exec {events}< <(exec inotifywait -m -r -q -e create,moved_to,close_write,delete,moved_from \
        --format '%w%f' "$TEMP_DIR" "$HANDOFF_DIR" 2>/dev/null)
    watcher=$!
    while [ -z "$CLEAN_MS" ] && read_clock && [ "$CLOCK_MS" -lt "$deadline" ]; do
        t=$CLOCK_MS
        [ -z "$COPY_MS" ] && find_copy >/dev/null && COPY_MS=$t
        # Listed once the copy is found: in a ready session the copy may be gone before the
        # next poll.
        list_polled "$HANDOFF_DIR" >> "$WORK/seen"
        list_polled "$TEMP_DIR" >> "$WORK/seen-temp"
        if [ -n "$COPY_MS" ]; then
            [ -z "$FIRST_END_MS" ] && [ -s "$WORK/status" ] && FIRST_END_MS=$t
            [ -z "$SCRIPT_MS" ] && new_script_shown && SCRIPT_MS=$t
            temp_is_clean && ! find_copy >/dev/null && CLEAN_MS=$t
        fi
        if read -r -t 0.05 -u "$events" path; then
            keep_event "$path"
            while read -r -t 0.001 -u "$events" path; do keep_event "$path"; done
        fi
    done
    kill "$watcher" 2>/dev/null
    exec {events}<&-
    spent wait "$start"
    [ -n "$CLEAN_MS" ]
}

# keep_event PATH: a name that a change in TEMP or the system's Temp showed, kept as a poll
# would have listed it (the folder's name, or "." for the Temp folder itself, then the name).
keep_event() {
    local file=seen place rest
    case $1 in
    "$HANDOFF_DIR"/*) rest=${1#"$HANDOFF_DIR"/} ;;
    "$TEMP_DIR"/*) rest=${1#"$TEMP_DIR"/} file=seen-temp ;;
    *) return 0 ;;
    esac
    place=.
    [[ $rest == */* ]] && place=${rest%%/*} rest=${rest#*/}
    [ -n "$rest" ] && [[ $rest != */* ]] && printf '%s:\n%s\n' "$place" "$rest" >> "$WORK/$file"
    return 0
}

# seen_in FILE FOLDER: the names watch_removal saw in FOLDER (".", or a folder of the program's
# such as QuendraUninstall1) in the polls kept in FILE, each once.
seen_in() {
    awk -v want="$2:" '/:$/ { inside = $0 == want; next } inside && NF { print }' "$1" | sort -u
}

# run_journey ok|cancel: starts the installed uninstaller as a user would, answers its question
# and waits for the first run to end; after OK also until every process of the prefix has
# ended, and checks that the user's TEMP never held anything new, not even for a moment (the
# folder of the program's goes into the system's Temp). Sets FIRST_STATUS and OK_MS, and after
# OK the times of watch_removal, COPY_TO_CLEAN_MS (from the copy showing to clean Temp folders)
# and OK_TO_CLEAN_MS.
run_journey() {
    FIRST_STATUS="" QUESTION_TEXT="" OK_MS="" COPY_TO_CLEAN_MS=never OK_TO_CLEAN_MS=never
    : > "$WORK/seen"
    : > "$WORK/seen-temp"
    run_program "$INSTALL_WIN\\uninstall.exe"
    local box
    box=$(wait_box) || { fail "no question shown"; return 1; }
    QUESTION_TEXT=$(box_text)
    [ -n "${SCREENSHOT:-}" ] && import -window root "$SCREENSHOT"
    OK_MS=$(now_ms)
    if [ "${USE_OWN_DISPLAY:-0}" = 1 ]; then
        echo "Answer the question on your display."
        while [ ! -s "$WORK/status" ] && ! find_copy >/dev/null; do pause 0.005; done
        if find_copy >/dev/null; then set -- ok; else set -- cancel; fi
    else
        answer_box "$box" "$1"
    fi
    if [ "$1" = ok ]; then
        if watch_removal 60; then
            COPY_TO_CLEAN_MS=$(( CLEAN_MS - COPY_MS ))
            OK_TO_CLEAN_MS=$(( CLEAN_MS - OK_MS ))
        else
            fail "the Temp folders did not become clean (copy seen: ${COPY_MS:-no})"
        fi
        expect_equal "$(seen_in "$WORK/seen-temp" . | comm -13 <(echo "$TEMP_BEFORE") -)" "" \
            "names that showed in TEMP during the journey"
    fi
    FIRST_STATUS=$(wait_program)
    if [ "$1" = ok ]; then wait_prefix; fi
}

# expect_racer_control FOLDER_UNIX COPY_WIN WHAT: the control run of a racing case. A copy of the
# program is put in FOLDER_UNIX\QuendraUninstall1 while the racer (started by the case, its
# process RACER_PID, its log racer\control.log) watches; once the racer has done its move the
# copy is started at COPY_WIN, and what runs there must be the user's program, whose mark
# (C:\pwned.txt) names that path.
expect_racer_control() {
    mkdir -p "$1/QuendraUninstall1"
    cp "$WIN64_BUILD/uninstall.exe" "$1/QuendraUninstall1/uninstall.exe"
    wait "$RACER_PID"
    "$WINE_LOADER" "$2" /internally >/dev/null 2>&1
    if grep -qF "ran as $2" "$C_DRIVE/pwned.txt" 2>/dev/null; then
        pass "$3, the user's program runs at the copy's path"
    else
        fail "the control did not work: $(tr '\r\n' '  ' < "$C_DRIVE/racer/control.log")"
    fi
}

# user_documents: a folder of the user's with a letter and a photo in it; prints its path. (The
# prefix's own Documents folder is a link to the Unix home folder: not that one.)
user_documents() {
    local documents="$C_DRIVE/Mine"
    mkdir -p "$documents/Photos"
    echo "letter" > "$documents/letter.txt"
    echo "photo" > "$documents/Photos/hill.bmp"
    echo "$documents"
}

# fingerprint FOLDER: each link below it with what it points to, each file with a checksum of
# its contents; links are not followed.
fingerprint() { (cd "$1" && { find . -type l -printf '%p -> %l\n'; find . -type f -exec md5sum {} +; } | sort); }

# expect_removed_but_kept: after OK, the first run ended with 1 and the product's files, keys,
# shortcuts and uninstall entry are gone; the folders that the case keeps are checked by it.
expect_removed_but_kept() {
    expect_equal "$FIRST_STATUS" 1 "exit status of the first run"
    expect_product_files_removed
    expect_product_keys_removed
    expect_no_key hklm 'Software\Microsoft\Windows\CurrentVersion\Uninstall\QuendraDovrance'
}

# expect_product_files_removed: every file of the sample installation is gone.
expect_product_files_removed() {
    local name
    for name in "${INSTALLED_FILES[@]}" "${PICTURES[@]}" uninstall.exe; do
        expect_no_path "$INSTALL_DIR/$name"
    done
}

# expect_sample_removed: every file and folder of the sample installation is gone.
expect_sample_removed() {
    expect_product_files_removed
    expect_no_path "$INSTALL_DIR/vandrel"
    expect_no_path "$INSTALL_DIR"
}

# expect_product_keys_removed: keys, App Paths entry and both shortcuts of the sample are gone.
expect_product_keys_removed() {
    expect_no_key hkcu 'Software\QUENDRA Software\Dovrance'
    expect_no_key hkcu 'Software\QUENDRA Software\Dovrance\Settings\Recent\Deep'
    expect_no_key hklm 'Software\QUENDRA Software\Dovrance'
    expect_no_key hklm 'Software\Microsoft\Windows\CurrentVersion\App Paths\Dovrance.exe'
    expect_no_path "$STARTUP_DIR/$CAPTION.lnk"
    expect_no_path "$PROGRAMS_DIR/$CAPTION.lnk"
}

# install_second_product: another product of the same company, in both roots and on disk.
install_second_product() {
    mkdir -p "$COMPANY_DIR/Kelvar"
    echo kelvar > "$COMPANY_DIR/Kelvar/kelvar.exe"
    seed_registry <<'REG'
[HKEY_CURRENT_USER\Software\QUENDRA Software\Kelvar]
"Level"="3"

[HKEY_LOCAL_MACHINE\Software\QUENDRA Software\Kelvar]
"InstallPath"="C:\\Program Files\\QUENDRA Software\\Kelvar"
REG
}

# expect_product_gone: after a journey with OK while the stand-in ran, the first run ended with 1,
# the product was asked to close, and the installation, its folders, keys, shortcuts and
# uninstall entry are gone.
expect_product_gone() {
    expect_equal "$FIRST_STATUS" 1 "exit status of the first run"
    expect_path "$C_DRIVE/product/closed.txt"
    expect_sample_removed
    expect_no_path "$COMPANY_DIR"
    expect_product_keys_removed
    expect_no_key hklm 'Software\Microsoft\Windows\CurrentVersion\Uninstall\QuendraDovrance'
}

# expect_second_product_kept: its keys, the company keys that hold them and its folder stay.
expect_second_product_kept() {
    expect_key hkcu 'Software\QUENDRA Software\Kelvar'
    expect_key hklm 'Software\QUENDRA Software\Kelvar'
    expect_key hkcu 'Software\QUENDRA Software'
    expect_key hklm 'Software\QUENDRA Software'
    expect_path "$COMPANY_DIR/Kelvar/kelvar.exe"
}

expect_temp_clean() {
    if temp_is_clean; then pass "TEMP and the system's Temp hold nothing new"
    else fail "TEMP: $(temp_listing | tr '\n' ' '); the system's Temp: $(handoff_listing | tr '\n' ' ')"; fi
}

# product_registry: the product's keys and values from the saved registry (flush it first
# with "wineserver -k" and wait_prefix), without Wine's timestamps.
product_registry() {
    local file
    for file in system.reg user.reg; do
        awk -v file="$file" '
            /^\[/ { keep = tolower($0) ~ /quendra|app paths\\\\\\\\dovrance/; sub(/\] [0-9]+$/, "]") }
            keep && !/^#/ && NF { print file ": " $0 }' "$WINEPREFIX/$file"
    done
}

# product_files: every file and folder of the product, its shortcuts' folders, TEMP and the
# system's Temp.
product_files() {
    (cd "$C_DRIVE" && find "Program Files/QUENDRA Software" "users/$WIN_USER/Temp" windows/temp \
        "users/$WIN_USER/AppData/Roaming/Microsoft/Windows/Start Menu" -printf '%p %s\n' 2>/dev/null | sort)
}

# profile_journey NAME: the whole journey for a user whose TEMP, Startup and Programs folders lie
# in a profile named NAME: no message after OK, everything of the product removed, both
# shortcuts included, and TEMP (the profile's and the prefix's own) clean afterwards.
profile_journey() {
    local default_temp=$TEMP_DIR
    use_profile "$1"
    install_sample
    start_product
    local temp_before
    temp_before=$(temp_listing)
    run_journey ok
    echo "from OK to clean Temp folders: $OK_TO_CLEAN_MS ms"
    expect_product_gone
    expect_equal "$(temp_listing)" "$temp_before" "TEMP in the profile afterwards"
    expect_equal "$(handoff_listing)" "$HANDOFF_BEFORE" "the system's Temp afterwards"
    expect_no_path "$default_temp/uninstall.exe"
}

# message_after_ok QUESTION_ID: once the question (its window QUESTION_ID) has been answered
# with OK, waits until the program shows a box after it (the first run, or its copy while the
# first run waits for it) or the first run has ended; sets MESSAGE to that box's text (empty
# when none showed) and answers the box with OK.
message_after_ok() {
    local id="" text=""
    MESSAGE=""
    for _ in $(seq 600); do
        id=$(xdotool search --name "^$CAPTION\$" 2>/dev/null | grep -vx "$1" | head -n1)
        [ -n "$id" ] && break
        [ -s "$WORK/status" ] && return 0
        pause 0.1
    done
    [ -n "$id" ] || return 0
    for _ in $(seq 50); do
        text=$(box_text)
        [ -n "$text" ] && [ "$text" != "This will uninstall $CAPTION." ] && break
        pause 0.1
    done
    MESSAGE=$text
    answer_box "$id" ok
}

# started_processes LOG: each process Wine was asked to create while it traced them (WINEDEBUG=+process
# in the environment of the program's first run, which its children inherit), one a line: the
# image's path and the command line, separated by "|", unescaped; a command line longer than
# Wine traces ends in "...".
started_processes() {
    grep -a ':trace:process:NtCreateUserProcess .* image L"' "$1" |
        sed -e 's/.*:trace:process:NtCreateUserProcess L".*" image L"\(.*\)" cmdline L"\(.*\)"\(\.\.\.\)\{0,1\} parent .*/\1|\2\3/' \
            -e 's/\\\(.\)/\1/g'
}

# expect_only_own_programs LOG: every process the program's runs asked Wine to create (traced in
# LOG, whether it started or not) is its copy in a folder of its own (QuendraUninstall followed
# by digits) in the system's Temp or in TEMP, or a program of the system folder, where only
# administrators may put one (the command interpreter and ping, the helpers Wine's cmd starts,
# and the programs Wine starts a prefix's session with when the uninstaller is its first
# program): nothing of the user's ran with the uninstaller's rights.
expect_only_own_programs() {
    local image command others=""
    while IFS='|' read -r image command; do
        shopt -s nocasematch
        case $image in
        "$HANDOFF_WIN"\\QuendraUninstall*\\uninstall.exe | "$TEMP_WIN"\\QuendraUninstall*\\uninstall.exe)
            [[ ${image%\\uninstall.exe} =~ \\QuendraUninstall[0-9]+$ ]] || others="$others[$image: $command] " ;;
        'C:\windows\system32\'*) [[ ${image:20} == *\\* ]] && others="$others[$image: $command] " ;;
        *) others="$others[$image: $command] " ;;
        esac
        shopt -u nocasematch
    done < <(started_processes "$1")
    expect_equal "$others" "" "programs started that are neither the copy nor the system's"
}

# report_what_is_left LOG: after a journey, how many of the product's files are left, whether its
# uninstall entry is, what is new in TEMP and the system's Temp (with what each new folder holds)
# and the programs the program's runs asked Wine to start (traced in LOG).
report_what_is_left() {
    local name left=0 place listing before dir
    for name in "${INSTALLED_FILES[@]}" "${PICTURES[@]}" uninstall.exe; do
        [ -e "$INSTALL_DIR/$name" ] && left=$((left + 1))
    done
    echo "the product's files left: $left of $(( ${#INSTALLED_FILES[@]} + ${#PICTURES[@]} + 1 ))"
    echo "the uninstall entry: $(has_key hklm 'Software\Microsoft\Windows\CurrentVersion\Uninstall\QuendraDovrance' &&
        echo there || echo gone)"
    for place in TEMP "the system's Temp"; do
        if [ "$place" = TEMP ]; then listing=$(temp_listing) before=$TEMP_BEFORE dir=$TEMP_DIR
        else listing=$(handoff_listing) before=$HANDOFF_BEFORE dir=$HANDOFF_DIR; fi
        echo "new in $place: $(comm -13 <(echo "$before") <(echo "$listing") | while read -r name; do
            [ -n "$name" ] && printf '%s ' "$name$([ -d "$dir/$name" ] && echo " (holding: $(ls -A "$dir/$name" | tr '\n' ' '| sed 's/ $//'))")"
            done)"
    done
    echo "programs the uninstaller asked Wine to start:"
    started_processes "$1" | sed 's/^/    /'
}
