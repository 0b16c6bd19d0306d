#!/usr/bin/env bash
# A run of ./dev.sh told to stop (SIGTERM, as a CI time-out sends) in the middle of a test suite ends
# everything it started, removes its folders, prints the table of what ran with the stage it was in
# marked as stopped, and exits non-zero. The agent's suites are the ones stopped: they run for half a
# minute. Two runs: the native check alone, its suite's output shown as it goes; and the check of both
# ABIs, whose suites and lint run side by side, their outputs kept until each ends.
#   dev/tests/stopped_run_test.sh
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
# shellcheck source=dev/tests/expect.sh
source "$HERE/expect.sh"
box=""
out=""
run=""
mark=""
# Its mark ends with its scratch folder's name (it extends the mark of a run this test runs in).
marked_processes() {
    grep -lzE "^ORVANE_DEV_RUN=(.*:)?$mark(:.*)?\$" /proc/[0-9]*/environ 2>/dev/null
}
# Ended early, the test ends the whole run it started, not only its dev.sh.
cleanup() {
    [ -n "$run" ] && kill -KILL "$run" 2>/dev/null
    local pids
    pids=$([ -n "$mark" ] && marked_processes | sed 's|/proc/\([0-9]*\)/environ|\1|')
    # shellcheck disable=SC2086  # one pid a word
    [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
    [ -n "$box" ] && rm -rf "$box" "$out"
    return 0
}
trap cleanup EXIT

# stopped_check ITEM READY [CHECK_ARGUMENT...]: ./dev.sh check with those arguments, sent SIGTERM once
# its output has a line matching READY (and two seconds more, so that its tests are under way), must
# end as a stopped run whose item under way was ITEM.
stopped_check() {
    local item=$1 ready=$2 status
    shift 2
    echo "== ./dev.sh check $*"
    # The run's temporary folder: its scratch folder appears there, and its name is the run's mark.
    box=$(mktemp -d -t orvane-stop-test.XXXXXX)
    out=$box.out
    mark=""
    TMPDIR=$box "$ROOT/dev.sh" check "$@" >"$out" 2>&1 &
    run=$!
    for _ in $(seq 600); do
        [ -z "$mark" ] && mark=$(find "$box" -maxdepth 1 -name 'orvane-dev.*' -print -quit)
        [ -n "$mark" ] && grep -qE "$ready" "$out" && break
        kill -0 "$run" 2>/dev/null || break
        sleep 0.5
    done
    if [ -z "$mark" ] || ! grep -qE "$ready" "$out"; then
        cat "$out"
        echo "FAILED: the run never got into its suite"
        exit 1
    fi
    sleep 2
    kill -TERM "$run"
    wait "$run"
    status=$?
    run=""
    cat "$out"
    echo "-- the run ended with status $status"

    expect "it exits with the status of SIGTERM" [ "$status" -eq 143 ]
    expect "it says it was stopped" grep -qxF "== stopped by SIGTERM during: $item" "$out"
    expect "its table marks what was under way as stopped" \
        grep -qE "^${item//[()]/.} +stopped +[0-9]+s  stopped by SIGTERM\$" "$out"
    expect "its closing line counts it as failed" grep -qE '^total: [0-9]+ passed, [1-9][0-9]* failed' "$out"
    expect "no process of the run is left" test -z "$(marked_processes)"
    expect "its scratch folder is gone" test ! -e "$mark"
    expect "nothing else is left in its temporary folder" test -z "$(ls -A "$box")"
    rm -rf "$box" "$out"
    box=""
}

stopped_check "native (agent)" 'Test +#[0-9]+:' --native agent
# Both ABIs where this tree has its armhf build: otherwise the check would first make the armhf sysroot,
# minutes on a new machine (./dev.sh test builds it before this suite; ./dev.sh build makes it).
if [ -f "$ROOT/build-armhf/CMakeCache.txt" ]; then
    stopped_check "suites and the lint, side by side" '^== \[1/1\] armhf \(agent\)$' agent
else
    echo "skipped: the check of both ABIs, since this tree has no armhf build (./dev.sh build makes it)"
fi
if ! expectations_met; then
    echo "processes left: $(marked_processes)"
    exit 1
fi
echo "stopped runs left nothing"
