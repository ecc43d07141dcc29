#!/usr/bin/env bash
# How the program starts what it starts on Windows NT, read from Wine's traces of one journey:
# the server's (each request it serves: each process created, with its image, command line and
# show state) and shell32's (+exec: each ShellExecute call). The first run starts its copy by
# the copy's full path, in its folder in the system's Temp; the copy starts its script through
# the system's own command interpreter by its full path, without the user's AutoRun commands or
# delayed expansion, and hidden: "<system folder>\cmd.exe /d /v:off /c
# .\QuendraUninstallN\delme1.bat x x ...", one "x" for each try of its loop, from the folder
# above. No ShellExecute call is made (it would look the program up through the file classes and
# the environment, which the user's programs may change), the script pauses between two tries
# only with the system's ping by its full path, and the second interpreter that the script
# starts is cmd.exe /d as well.
source "$(dirname "$0")/../harness.sh"
harness_start journey_start_trace traced
install_sample
system_win='C:\windows\system32'
# What Wine's server serves in the journey goes to trace; the first run, and each program it
# starts, traces its ShellExecute calls to exec-trace.
mark_trace
export WINEDEBUG=+exec
PROGRAM_LOG="$WORK/exec-trace"
run_journey ok
export WINEDEBUG=-all
served_since_mark "$WORK/trace"
expect_removed_but_kept
expect_temps_as_before

new_processes "$WORK/trace" | grep -ai 'uninstall\|cmd\.exe\|start\.exe\|delme\|ping' > "$WORK/started"
echo "processes started in the journey:"; sed 's/^/    /' "$WORK/started"
shopt -s nocasematch
as_regex() { printf '%s' "$1" | sed 's/[][\.*^$()+?{}|]/\\&/g'; }
handoff_re=$(as_regex "$HANDOFF_WIN")
copy_re="$handoff_re\\\\QuendraUninstall[0-9]+\\\\uninstall\\.exe"
cmd_re=$(as_regex "$system_win\\cmd.exe")
ping_re=$(as_regex "$system_win\\ping.exe")
hidden() { [[ $1 =~ console=0000\  || $1 =~ console=fffffffe || ( $1 =~ flags=[0-9a-f]*[13579bdf]\  && $1 =~ show=0$ ) ]]; }
copy_started="" script_started="" others="" second=0 pauses=0
while IFS='|' read -r state image command; do
    if [[ $image =~ ^$copy_re$ && $command =~ ^\"?$copy_re\"?\ /internally$ ]]; then
        copy_started=yes
    elif [[ $image =~ ^$cmd_re$ && $command =~ ^\"?$cmd_re\"?\ /d\ /v:off\ /c\ \.\\QuendraUninstall[0-9]+\\delme1\.bat(\ x)+$ ]]; then
        if hidden "$state"; then script_started=yes; else script_started="shown ($state)"; fi
    elif [[ $image =~ ^$cmd_re$ && $command =~ ^\"?$cmd_re\"?\ /d\ /c\  ]]; then
        second=$((second + 1))  # the second interpreter, also cmd.exe /d
    elif [[ $image =~ ^$ping_re$ && $command =~ ^\"?$ping_re\"?\ -n\ 2\ 127\.0\.0\.1$ ]]; then
        pauses=$((pauses + 1))  # the script's pause: the copy had not ended yet
    elif [[ $image =~ start\.exe$ || $image =~ conhost\.exe$ ]]; then
        :  # Wine's own helpers: its cmd runs "start" as a program, and a console has a host
    else
        others="$others[$image: $command] "
    fi
done < "$WORK/started"
# Windows' paths compare without case only here: the harness's own checks compare names exactly.
shopt -u nocasematch
expect_equal "$copy_started" yes "the copy started by its full path with /internally"
expect_equal "$script_started" yes "the script started hidden as $system_win\\cmd.exe /d /v:off /c .\\QuendraUninstallN\\delme1.bat x x ..."
expect_equal "$others" "" "other processes started"
echo "second interpreters started as cmd.exe /d: $second (Wine's cmd holds the script open, so one is expected)"
echo "pauses of the script, the system's ping by its full path: $pauses"
expect_equal "$(grep -a ':trace:exec:ShellExecute' "$WORK/exec-trace" | cut -c1-200)" "" "ShellExecute calls"
harness_finish
