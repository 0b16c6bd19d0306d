#!/usr/bin/env bash
# A run of dev.sh told to stop, in a terminal: Ctrl-C typed (SIGINT to the terminal's foreground group),
# SIGTERM (a CI time-out) or SIGHUP (a closed terminal), during a plain stage, a stage whose output goes
# to a log, a run whose output goes through `2>&1 | tee` (dead once stopped) and a stage with a child in a
# session of its own. Each must end every process of the run, remove its folders, show "stopped" with
# the table on the terminal, and end by the same signal.
#   dev/tests/stops_test.sh
set -uo pipefail
# shellcheck source=dev/tests/terminal.sh
source "$(dirname "$0")/terminal.sh"

# stop SIGNAL MODE: one case of the table.
stop() {
    local signal=$1 mode=$2 name=$1-$2 stage=$2 line status
    [ "$mode" = pipe ] && stage=plain
    # A terminal's session starts with every stop signal at its default; whatever runs this test may have
    # set some aside (nohup ignores SIGHUP), and a signal ignored when bash starts cannot be trapped.
    # Its waiter writes whether a signal ended it (WIFSIGNALED): a shell's status, 128 + N, is the same
    # for a run that re-raised the signal and for one that called exit with that number.
    local run
    run="python3 $(quoted "$HERE/signal_waiter.py") $(quoted "$BOX/$name/status")"
    run+=" env --default-signal=HUP,INT,TERM bash $(quoted "$TREE/dev.sh") fake $stage"
    if [ "$mode" = pipe ]; then
        line="$run 2>&1 | { echo \$BASHPID >$(quoted "$BOX/$name/tee");"
        line+=" exec env --default-signal=INT tee $(quoted "$BOX/$name/log"); }"
    else
        line=$run
    fi
    in_terminal "$name" "$line"
    if ! wait_for "$BOX/$name/mark"; then
        terminal_ended "$name"
        cat "$BOX/$name/screen"
        expect "$name: the stage started" false
        return
    fi
    local mark
    mark=$(cat "$BOX/$name/mark")
    if [ "$signal" = INT ]; then
        type_keys '\003'
    else
        [ "$mode" = pipe ] && kill -KILL "$(cat "$BOX/$name/tee")"
        kill -s "$signal" "$(cat "$BOX/$name/pid")"
    fi
    wait_for "$BOX/$name/status" 30
    terminal_ended "$name"
    status=$(cat "$BOX/$name/status" 2>/dev/null)
    echo "-- $name: ${status:-no status}"
    expect "$name: ends by SIG$signal itself" [ "$status" = "signal $(kill -l "$signal")" ]
    expect_line "$name: says it was stopped" "^== stopped by SIG$signal during: a $stage stage" "$BOX/$name/screen"
    expect_line "$name: shows the table with the stage stopped" "^a $stage stage +stopped .*stopped by SIG$signal" \
        "$BOX/$name/screen"
    sleep 0.2
    expect "$name: leaves no process" test -z "$(marked "$mark")"
    expect "$name: leaves no folder" test -z "$(find "$BOX/$name" -maxdepth 1 -name 'orvane-dev.*')"
    expectations_met || cat "$BOX/$name/screen"
}

for signal in INT TERM HUP; do
    for mode in plain logged pipe setsid; do
        stop "$signal" "$mode"
    done
done
expectations_met
