# shellcheck shell=bash
# A command for the stop and terminal tests, laid beside a copy of dev.sh's scripts (never in dev/ itself):
#   ./dev.sh fake MODE     one stage of one item, whose job
#     plain      says it started and waits
#     logged     does the same with its output going to a log (as a check's quiet build does)
#     setsid     starts a child in a session of its own first
#     terminal   sets the terminal's modes and reads a line from it, then one from standard input (as
#                sudo's prompt and apt-get do), prints both and ends
#     dies       is killed outright (SIGKILL, as the kernel's OOM killer does) before it records anything
# Every mode writes dev.sh's pid into $FAKE_INFO/pid and the run's mark into $FAKE_INFO/mark first.

command_fake() {
    set +e
    results_begin
    stages_begin 1
    stage
    item "a $1 stage" "fake_$1"
    results_report
}

fake_started() {
    echo "$$" >"$FAKE_INFO/pid"
    echo "$ORVANE_DEV_RUN" >"$FAKE_INFO/mark"
    echo "the stage started"
}

fake_plain() {
    fake_started
    sleep 300
}

fake_logged() {
    local log
    log=$(mktemp -p "$DEV_SCRATCH" fake-log.XXXXXX)
    fake_started
    job fake_plain >"$log" 2>&1
}

fake_setsid() {
    setsid sleep 300 &
    fake_started
    sleep 300
}

fake_terminal() {
    local line
    fake_started
    stty sane
    stty -echo
    read -r line </dev/tty
    stty echo
    echo "the stage read from the terminal: $line"
    read -r line
    echo "the stage read from standard input: $line"
}

fake_dies() {
    fake_started
    kill -KILL "$BASHPID"
}
