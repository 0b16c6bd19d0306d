# shellcheck shell=bash
# What the workshop tests share: a copy of dev.sh's scripts with the fake command beside them, and a run
# of it in a pseudo-terminal of its own (util-linux's script) whose keys the test types and whose screen
# it reads.
# Sets: BOX (the test's folder, removed at its end), TREE (the copy).
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
# shellcheck source=dev/tests/expect.sh
source "$HERE/expect.sh"

BOX=$(mktemp -d -t orvane-terminal-test.XXXXXX)
TREE=$BOX/tree
mkdir -p "$TREE/dev"
cp "$ROOT/dev.sh" "$TREE/"
cp "$ROOT"/dev/*.sh "$TREE/dev/"
cp "$HERE/fake_commands.sh" "$TREE/dev/"
# The copy of dev.sh reads the fake command as one of its parts.
sed -i 's/^DEV_PARTS=(/DEV_PARTS=(fake_commands /' "$TREE/dev.sh"
grep -q '^DEV_PARTS=(fake_commands ' "$TREE/dev.sh" || { echo "FAILED: the copy of dev.sh names no parts"; exit 1; }
TERMINAL_PID=""
terminal_cleanup() {
    [ -n "$TERMINAL_PID" ] && kill -KILL "$TERMINAL_PID" 2>/dev/null
    local mark
    for mark in "$BOX"/*/mark; do
        [ -f "$mark" ] && kill_marked "$(cat "$mark")"
    done
    rm -rf "$BOX"
}
trap terminal_cleanup EXIT

# marked MARK: the processes whose environment carries the run's mark.
marked() {
    grep -lzF "ORVANE_DEV_RUN=$1" /proc/[0-9]*/environ 2>/dev/null | sed 's|/proc/\([0-9]*\)/environ|\1|'
}

kill_marked() {
    local pids
    pids=$(marked "$1")
    # shellcheck disable=SC2086  # one pid a word
    [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
    return 0
}

# quoted TEXT: the text as one word of a command line, whatever it holds (a clone's folder may hold a
# space or an apostrophe).
quoted() {
    printf '%q' "$1"
}

# in_terminal NAME COMMAND_LINE: starts bash running the command line in a new pseudo-terminal, its
# screen in $BOX/NAME/screen, its keys from `type_keys`; the fake stage writes into $BOX/NAME. The command
# line runs with SIGINT ignored (so that its last line can still write the status), and gives dev.sh and
# whatever it pipes into back the default, as an interactive shell does. The command lines are bash's:
# script runs them with $SHELL, which is /bin/sh where it is unset (a bare environment, as CI may give)
# or a user's own shell.
in_terminal() {
    local folder=$BOX/$1
    mkdir "$folder"
    mkfifo "$folder/keys"
    SHELL=$BASH FAKE_INFO=$folder TMPDIR=$folder script -qfec "trap '' INT; $2" /dev/null <"$folder/keys" \
        >"$folder/screen" 2>&1 &
    TERMINAL_PID=$!
    exec {TERMINAL_KEYS}>"$folder/keys"
}

# type_keys TEXT: typed into the terminal (printf's escapes: \003 is Ctrl-C).
type_keys() {
    # shellcheck disable=SC2059  # the text is the format, for its escapes
    printf "$1" >&"$TERMINAL_KEYS"
}

# wait_for FILE [SECONDS]: until FILE exists (10 s at most, or SECONDS).
wait_for() {
    local tenths=$((${2:-10} * 10))
    while [ "$tenths" -gt 0 ]; do
        [ -s "$1" ] && return 0
        sleep 0.1
        tenths=$((tenths - 1))
    done
    return 1
}

# terminal_ended NAME: waits for the terminal's command line to end (30 s at most), then closes its keys.
terminal_ended() {
    local ended=0
    for _ in $(seq 300); do
        kill -0 "$TERMINAL_PID" 2>/dev/null || { ended=1; break; }
        sleep 0.1
    done
    exec {TERMINAL_KEYS}>&-
    [ "$ended" = 1 ] || { kill -KILL "$TERMINAL_PID" 2>/dev/null; echo "the terminal of $1 never ended"; }
    wait "$TERMINAL_PID" 2>/dev/null
    TERMINAL_PID=""
}
