# shellcheck shell=bash
# How a dev.sh command runs its work. A command is a plan of stages, each announced with its place in the
# whole ("== [5/12] sanitized suite"); a stage runs one or more items, and `item` is the one way to run
# one: announced, run as a job of this shell, and recorded in the results table.
#
# A job is a child in the terminal's own process group (no job control): whatever it starts may read the
# terminal and set its modes (apt-get, sudo's password prompt, stty), and Ctrl-C, Ctrl-Z and a hang-up
# reach it as they reach this shell. This shell waits for it with `wait`, during which a trap runs at once.
#
# The run's processes: dev.sh starts itself again with ORVANE_DEV_RUN in its environment (run_begin), so
# that every process it forks or starts carries the mark in /proc/PID/environ, a stage's own subshells
# included. A run started inside another one extends the outer mark (OUTER:INNER), so that the outer run
# still finds what the inner one started.
#
# Stopped (SIGINT, SIGTERM, SIGHUP), a command ends every process of the run first; then it marks the item
# under way as stopped, prints the table of what ran on the output it began with (or on the terminal, where
# that output is gone: a dead pipe, a log), removes its folders and ends by the same signal, so that a
# caller's loop stops too.
# Needs: results.sh sourced; /proc.

STAGES_TOTAL=0
STAGE_PLACE=0
ITEM_NAME=""
ITEM_STARTED=$EPOCHSECONDS

# run_begin ARG...: at the top of dev.sh. The first time, starts dev.sh again with the run's mark and its
# scratch folder in the environment; then takes the folder, the streams a stop reports on, and the traps.
run_begin() {
    if [ "${ORVANE_DEV_PID:-}" != "$$" ]; then
        # The scratch folder is only named here: dev.sh, started again, makes it in its first lines, once
        # its removal is promised (an EXIT trap, which bash runs on a stop signal too). A stop at any
        # moment leaves nothing.
        local scratch
        scratch=$(mktemp -d -u -t orvane-dev.XXXXXX)
        exec env ORVANE_DEV_PID=$$ ORVANE_DEV_SCRATCH="$scratch" \
            ORVANE_DEV_RUN="${ORVANE_DEV_RUN:+$ORVANE_DEV_RUN:}$scratch" bash "$ROOT/dev.sh" "$@"
    fi
    DEV_SCRATCH=$ORVANE_DEV_SCRATCH
    RUN_TMPDIR=$DEV_SCRATCH/tmp
    mkdir "$RUN_TMPDIR"
    export TMPDIR=$RUN_TMPDIR
    # The streams the run began with, for a stop's report, and standard input for every job (where there
    # is none, an empty one).
    exec {DEV_STDOUT}>&1 {DEV_STDERR}>&2
    if ! { exec {DEV_STDIN}<&0; } 2>/dev/null; then exec {DEV_STDIN}</dev/null; fi
}

# stages_begin TOTAL: a command that will run TOTAL stages; stage: the next of them.
stages_begin() {
    STAGES_TOTAL=$1
    STAGE_PLACE=0
}

stage() {
    STAGE_PLACE=$((STAGE_PLACE + 1))
}

# announce NAME: the next thing of the stage under way, at its place; it starts the clock of what is
# recorded next.
announce() {
    # shellcheck disable=SC2034  # read by record (results.sh)
    ITEM_STARTED=$EPOCHSECONDS
    if [ "$STAGES_TOTAL" -gt 0 ]; then echo "== [$STAGE_PLACE/$STAGES_TOTAL] $1"; else echo "== $1"; fi
}

# job FUNCTION [ARG...]: runs it in a subshell that stops at its first failing command; its status is
# the function's. Never call it as a condition (if, !, && or ||): bash turns errexit off for everything
# run there, subshells included. From dev.sh's own shell it is a job this shell waits for, with the
# terminal's keys and Ctrl-C given back (bash gives a child without job control /dev/null as input and
# ignores SIGINT and SIGQUIT in it); inside a job, a plain subshell.
job() {
    if [ "$BASHPID" != "$$" ]; then
        (set -e; "$@")
        return
    fi
    (trap - INT QUIT; set -e; "$@") <&"$DEV_STDIN" &
    wait "$!"
}

# quiet_job FUNCTION [ARG...]: job, with the output kept aside and only its last 40 lines shown where it
# fails (a build's, say).
quiet_job() {
    local log status
    log=$(mktemp -p "$DEV_SCRATCH" job-output.XXXXXX)
    set +e
    job "$@" >"$log" 2>&1
    status=$?
    set -e
    [ "$status" -eq 0 ] || tail -n 40 "$log"
    rm -f "$log"
    return "$status"
}

# item NAME FUNCTION [ARG...]: the one way to run a piece of a stage. Announced at the stage's place, run
# as a job, then recorded: as the function recorded itself (a suite counts its tests), or else passed or
# failed by its status. A function that ended badly without a failure among what it recorded (killed,
# or stopped by a failing command before it wrote its result) is one failed item more.
item() {
    local - name=$1 status before recorded=0 failed=0
    set +e
    shift
    announce "$name"
    ITEM_NAME=$name
    before=$(results_count)
    job "$@"
    status=$?
    [ "$(results_count)" -gt "$before" ] && recorded=1
    results_failed_since "$before" && failed=1
    settle "$name" "$status" "$recorded" "$failed"
    ITEM_NAME=""
    return "$status"
}

# settle NAME STATUS RECORDED FAILED: the rule for what a piece of work that ended with STATUS leaves in
# the results, given whether it recorded anything (1 or 0) and whether a failure was among that: one
# that recorded nothing is recorded by its status; one that ended badly without a failure among what it
# recorded (killed, or stopped by a failing command after its results) is one failed item more.
settle() {
    local name=$1 status=$2 recorded=$3 failed=$4
    if [ "$recorded" = 0 ]; then
        if [ "$status" -eq 0 ]; then record_passed "$name"; else record_failed "$name" "exit status $status"; fi
    elif [ "$status" -ne 0 ] && [ "$failed" = 0 ]; then
        record_failed "$name" "exit status $status after its results"
    fi
}

# side_by_side AT_ONCE RUNS: the runs the file lists, AT_ONCE at a time. A line is a run: its name, then
# the command that does it, every word ended by a unit separator (not white space, so that an empty word
# stays in its place). A run records into results of its own (so that the items it runs count only their
# own records), added to the whole's when it ends; one that recorded nothing, or ended badly after only
# passes, is settled by item's rule under its name. Its output is kept apart and shown in one piece under
# its name when it ends, so that two runs' outputs never mix. Runs in a job of their own (an item's):
# bash gives them no terminal to read.
side_by_side() {
    local - at_once=$1 line words name running=0 run
    local -A names=() started=()
    set +e  # the runs' statuses are looked at one by one; each run stops at its own first failure
    while IFS= read -r line; do
        IFS=$'\x1f' read -r -a words <<<"$line"
        name=${words[0]}
        announce "$name"
        run=$(mktemp -d -p "$DEV_SCRATCH" run.XXXXXX)
        : >"$run/records"
        # Its status is written beside its output: bash in a subshell (as this is, an item's job) can
        # lose a child's status to a command substitution that reaped it, after which wait knows nothing.
        # Ctrl-C reaches a run as it reaches a job (bash would have it ignore SIGINT and SIGQUIT).
        {
            (
                trap - INT QUIT
                RESULTS_FILE=$run/records
                FAILED_OUTPUT_FILE=$run/failed-output
                set -e
                "${words[@]:1}"
            ) >"$run/output" 2>&1
            echo "$?" >"$run/status"
        } &
        names[$run]=$name
        started[$run]=$ITEM_STARTED
        running=$((running + 1))
        if [ "$running" -ge "$at_once" ]; then side_by_side_run_ended; fi
    done <"$2"
    while [ "$running" -gt 0 ]; do side_by_side_run_ended; done
}

# side_by_side_line NAME COMMAND...: one line of side_by_side's file, on standard output.
side_by_side_line() {
    printf '%s\x1f' "$@"
    echo
}

# side_by_side_run_ended: waits for one run of side_by_side to end, shows its output, adds its records,
# and settles it.
side_by_side_run_ended() {
    local run ended="" status recorded=0 failed=0
    while [ -z "$ended" ]; do
        for run in "${!names[@]}"; do
            if [ -f "$run/status" ]; then
                ended=$run
                break
            fi
        done
        # Until one has ended: a child's end wakes wait; one reaped already makes it return at once.
        [ -n "$ended" ] || wait -n 2>/dev/null || sleep 0.1
    done
    read -r status <"$ended/status"
    running=$((running - 1))
    echo "-- ${names[$ended]} ended"
    cat "$ended/output"
    [ -s "$ended/records" ] && recorded=1
    if RESULTS_FILE=$ended/records results_failed_since 0; then failed=1; fi
    cat "$ended/records" >>"$RESULTS_FILE"
    if [ -f "$ended/failed-output" ]; then cat "$ended/failed-output" >>"$FAILED_OUTPUT_FILE"; fi
    # Item's rule for this run, timed from its own start.
    ITEM_STARTED=${started[$ended]}
    settle "${names[$ended]}" "$status" "$recorded" "$failed"
    unset "names[$ended]"
    rm -rf "$ended"
}

# item_not_run NAME RESULT REASON: an item that is not run, recorded at the stage's place as skipped or
# failed.
item_not_run() {
    announce "$1"
    "record_$2" "$1" "$3"
}

# RUN_PIDS: the processes of this run but the shell that asks and those it runs under (dev.sh itself, a
# stage's subshell): those that carry its mark (or an inner run's that extends it) in their environment,
# and every descendant of the run's dev.sh ($$, in it and in every subshell of it) by parentage, which
# finds those started with an environment of their own (sudo's is reset) and those whose environment
# this user cannot read (root's). Bash alone: nothing it starts to look would be found.
find_run_processes() {
    RUN_PIDS=()
    local pid=$BASHPID stat skip=" " entry var vars=() up
    local -A parent=()
    while [ "$pid" -gt 1 ] && { read -r stat <"/proc/$pid/stat"; } 2>/dev/null; do
        skip+="$pid "
        stat=${stat##*) }
        pid=${stat#* }
        pid=${pid%% *}
    done
    for entry in /proc/[0-9]*; do
        pid=${entry#/proc/}
        { read -r stat <"$entry/stat"; } 2>/dev/null || continue
        stat=${stat##*) }
        stat=${stat#* }
        parent[$pid]=${stat%% *}
    done
    for pid in "${!parent[@]}"; do
        [[ $skip == *" $pid "* ]] && continue
        up=${parent[$pid]}
        while [ -n "$up" ] && [ "$up" -gt 1 ] && [ "$up" != "$$" ]; do up=${parent[$up]:-}; done
        if [ "$up" = "$$" ]; then
            RUN_PIDS+=("$pid")
            continue
        fi
        { mapfile -d '' -t vars <"/proc/$pid/environ"; } 2>/dev/null || continue
        for var in "${vars[@]}"; do
            if [[ $var == "ORVANE_DEV_RUN=$ORVANE_DEV_RUN" || $var == "ORVANE_DEV_RUN=$ORVANE_DEV_RUN:"* ]]; then
                RUN_PIDS+=("$pid")
                break
            fi
        done
    done
}

# Ends every process of the run: asked first, then killed, and looked for again after each round, KILL
# until none is left (a process may fork between two rounds). Those already gone are no failure.
end_run_processes() {
    local signal
    for signal in TERM TERM TERM TERM KILL KILL KILL KILL KILL KILL; do
        find_run_processes
        [ ${#RUN_PIDS[@]} -gt 0 ] || return 0
        kill -s "$signal" "${RUN_PIDS[@]}" 2>/dev/null
        sleep 0.5
    done
    return 0
}

# say TEXT: on the output the run began with; where that is gone, on its error output; where that is gone
# too, on the terminal.
say() {
    { printf '%s\n' "$1" >&"$DEV_STDOUT"; } 2>/dev/null && return 0
    { printf '%s\n' "$1" >&"$DEV_STDERR"; } 2>/dev/null && return 0
    { printf '%s\n' "$1" >/dev/tty; } 2>/dev/null
    return 0
}

# on_stop SIGNAL: the trap of a run that was told to stop. It kills first and reports after; nothing in
# it may end it early (a dead pipe, a closed terminal, a kill that finds nothing).
on_stop() {
    local signal=$1 report
    trap '' INT TERM HUP PIPE
    set +e
    end_run_processes
    report="== stopped by SIG$signal${ITEM_NAME:+ during: $ITEM_NAME}"
    if [ -n "${RESULTS_FILE:-}" ] && [ -f "$RESULTS_FILE" ]; then
        [ -n "$ITEM_NAME" ] && record "$ITEM_NAME" stopped 0 1 0 "stopped by SIG$signal"
        report+=$'\n'$(results_report)
    fi
    say $'\n'"$report"
    rm -rf "$DEV_SCRATCH"
    trap - EXIT "$signal"
    kill -s "$signal" "$$"
    exit $((128 + $(kill -l "$signal")))
}

stages_install_stop() {
    trap 'on_stop INT' INT
    trap 'on_stop TERM' TERM
    trap 'on_stop HUP' HUP
}
