#!/bin/sh
# Plays the flashing tool for tests. It appends how it was called to calls.log beside itself,
# then follows <command>.script from the same folder, where <command> is chip_id or write_flash
# (whichever of them is among its arguments), one directive a line:
#   out TEXT    print TEXT on standard output (printf %b: \n, \r and \\ are understood)
#   err TEXT    print TEXT on standard error
#   wait NAME   wait until a file NAME appears beside this script (the test's go-ahead)
#   hang        wait for ever, printing nothing
#   repeat N TEXT   print TEXT on standard output N times
#   flood TEXT  print TEXT on standard output over and over, for ever
#   spawn       start a helper that outlives this script (as a packed tool's launcher leaves its
#               real process), writing its process id to spawned.pid beside this script
#   exit CODE   end with CODE
# Waiting, flooding and the helper end when the test process is gone, so a test that fails midway
# leaves nothing behind.
# Without a script it prints nothing and exits 0.
here=$(dirname "$0")
{
    echo "call"
    printf 'cwd=%s\n' "$(pwd)"
    # printf, not echo: echo would read the backslashes of a port like \\.\COM12.
    for argument in "$@"; do
        printf 'arg=%s\n' "$argument"
    done
    # A reader takes a call as complete only from here.
    echo "end"
} >>"$here/calls.log"
command=other
for argument in "$@"; do
    case $argument in
    chip_id | write_flash) command=$argument ;;
    esac
done
[ -f "$here/$command.script" ] || exit 0
while IFS= read -r line || [ -n "$line" ]; do
    verb=${line%% *}
    text=${line#"$verb"}
    text=${text# }
    case $verb in
    out) printf '%b' "$text" ;;
    err) printf '%b' "$text" >&2 ;;
    wait) while [ ! -e "$here/$text" ]; do
        kill -0 "$PPID" 2>/dev/null || exit 1
        sleep 0.01
    done ;;
    hang) while kill -0 "$PPID" 2>/dev/null; do sleep 0.05; done ;;
    repeat)
        count=${text%% *}
        text=${text#* }
        while [ "$count" -gt 0 ]; do
            printf '%b' "$text"
            count=$((count - 1))
        done
        ;;
    flood) while kill -0 "$PPID" 2>/dev/null; do printf '%b' "$text"; done ;;
    spawn)
        # shellcheck disable=SC2016 # expanded by the helper's own shell
        sh -c 'echo $$ >"$1.tmp" && mv "$1.tmp" "$1"
               while kill -0 "$2" 2>/dev/null; do sleep 0.05; done' \
            sh "$here/spawned.pid" "$PPID" </dev/null >/dev/null 2>&1 &
        ;;
    exit) exit "$text" ;;
    esac
done <"$here/$command.script"
exit 0
