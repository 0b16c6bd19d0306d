# shellcheck shell=bash
# How a dev.sh command runs its work: each stage announces its place in the whole ("[5/12] sanitized
# suite") and runs as a job in a process group of its own, while this shell waits for it. Stopped (SIGINT, SIGTERM, SIGHUP), the command ends the stage it is in, and with it every
# process the run started (each carries ORVANE_DEV_RUN, even those that left the stage's group), marks
# that stage as stopped in the table of what ran so far, prints the table and exits non-zero; its
# folders go with the EXIT trap dev.sh set.
# Bash runs a trap only once the foreground command has ended, but at once during `wait`: so anything
# that takes long runs through `attempt`, never in this shell's foreground.
# Needs: results.sh sourced (record, results_report); /proc.

STAGES_TOTAL=0
STAGE_PLACE=0
STAGE_NAME=""
STAGE_STARTED=$EPOCHSECONDS
STAGE_JOB=""

# stages_begin TOTAL: a command that will run TOTAL stages.
stages_begin() {
    STAGES_TOTAL=$1
    STAGE_PLACE=0
}

# stage_begin NAME: the next stage; stage_item NAME: another item of the same stage (a fuzz run, a lint
# tool), announced in the same place. Either starts the clock of what is recorded next.
stage_begin() {
    STAGE_PLACE=$((STAGE_PLACE + 1))
    stage_item "$1"
}

stage_item() {
    STAGE_NAME=$1
    # shellcheck disable=SC2034  # read by record (results.sh)
    STAGE_STARTED=$EPOCHSECONDS
    if [ "$STAGES_TOTAL" -gt 0 ]; then echo "== [$STAGE_PLACE/$STAGES_TOTAL] $1"; else echo "== $1"; fi
}

# What has been recorded for the stage under way: nothing is left to mark as stopped.
stage_end() {
    STAGE_NAME=""
}

# attempt FUNCTION [ARG...]: runs it in a subshell that stops at its first failing command; its status
# is read from $? afterwards, never in an `if` (bash turns errexit off for anything run as a condition,
# subshells too). From this shell, the subshell is a job in a process group of its own, so that a stop
# can end it whole; inside a stage it is a plain subshell of that stage.
attempt() {
    if [ "$BASHPID" != "$$" ]; then
        (set -e; "$@")
        return
    fi
    set -m
    (set -e; "$@") &
    STAGE_JOB=$!
    set +m
    local status=0
    wait "$STAGE_JOB" || status=$?
    STAGE_JOB=""
    return "$status"
}

# This run's processes other than this shell's own helpers (which share its process group, as this
# shell does): every other process that carries the run's mark.
run_processes() {
    local own_group entry pid group
    own_group=$(process_group $$)
    for entry in $(grep -lzx "ORVANE_DEV_RUN=$ORVANE_DEV_RUN" /proc/[0-9]*/environ 2>/dev/null); do
        pid=${entry#/proc/}
        pid=${pid%/environ}
        group=$(process_group "$pid") || continue
        [ "$group" = "$own_group" ] || echo "$pid"
    done
}

# The process group of PID, from /proc/PID/stat (its fifth field, after the name in parentheses).
process_group() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    read -r _ _ group _ <<<"$stat"
    echo "$group"
}

# Ends every process of the run: asked first, then killed.
end_run_processes() {
    local signal pids
    for signal in TERM TERM TERM KILL; do
        pids=$(run_processes)
        [ -n "$pids" ] || return 0
        # shellcheck disable=SC2086  # one pid a word
        kill -s "$signal" $pids 2>/dev/null
        sleep 0.5
    done
}

# on_stop SIGNAL: the trap of a run that was told to stop.
on_stop() {
    local signal=$1
    trap '' INT TERM HUP
    echo
    echo "== stopped by SIG$signal${STAGE_NAME:+ during: $STAGE_NAME}"
    [ -n "$STAGE_JOB" ] && kill -TERM -- "-$STAGE_JOB" 2>/dev/null
    end_run_processes
    if [ -n "${RESULTS_FILE:-}" ] && [ -f "$RESULTS_FILE" ]; then
        [ -n "$STAGE_NAME" ] && record "$STAGE_NAME" stopped 0 1 0 "stopped by SIG$signal"
        results_report
    fi
    exit $((128 + $(kill -l "$signal")))
}

# Marks this run's processes and makes a stop end them all.
stages_install_stop() {
    export ORVANE_DEV_RUN=$DEV_SCRATCH
    trap 'on_stop INT' INT
    trap 'on_stop TERM' TERM
    trap 'on_stop HUP' HUP
}
