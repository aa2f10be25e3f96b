#!/bin/sh
# Plays the flashing tool for tests. It appends how it was called to calls.log beside itself,
# then follows <command>.script from the same folder, where <command> is chip_id or write_flash
# (whichever of them is among its arguments), one directive a line:
#   out TEXT    print TEXT on standard output (printf %b: \n, \r and \\ are understood)
#   err TEXT    print TEXT on standard error
#   wait NAME   wait until a file NAME appears beside this script (the test's go-ahead)
#   hang        wait for ever, printing nothing
# Waiting ends when the test process is gone, so a test that fails midway leaves nothing behind.
#   exit CODE   end with CODE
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
    exit) exit "$text" ;;
    esac
done <"$here/$command.script"
exit 0
