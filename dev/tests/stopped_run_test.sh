#!/usr/bin/env bash
# A run of ./dev.sh told to stop (SIGTERM, as a CI time-out sends) in the middle of a test suite ends
# everything it started, removes its folders, prints the table of what ran with the stage it was in
# marked as stopped, and exits non-zero. The agent's suite is the one stopped: it runs for half a minute.
#   dev/tests/stopped_run_test.sh
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
# shellcheck source=dev/tests/expect.sh
source "$HERE/expect.sh"
# The run's temporary folder: its scratch folder appears there, and its name is the run's mark.
box=$(mktemp -d -t orvane-stop-test.XXXXXX)
out=$box.out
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
    rm -rf "$box" "$out"
}
trap cleanup EXIT

TMPDIR=$box "$ROOT/dev.sh" check --native agent >"$out" 2>&1 &
run=$!

# The run's scratch folder, which its mark names; then the first test's result.
for _ in $(seq 600); do
    [ -z "$mark" ] && mark=$(find "$box" -maxdepth 1 -name 'orvane-dev.*' -print -quit)
    [ -n "$mark" ] && grep -qE 'Test +#[0-9]+:' "$out" && break
    kill -0 "$run" 2>/dev/null || break
    sleep 0.5
done
if [ -z "$mark" ] || ! grep -qE 'Test +#[0-9]+:' "$out"; then
    cat "$out"
    echo "FAILED: the run never got into its suite"
    exit 1
fi

kill -TERM "$run"
wait "$run"
status=$?
run=""
cat "$out"
echo "-- the run ended with status $status"

expect "it exits with the status of SIGTERM" [ "$status" -eq 143 ]
expect "it says it was stopped" grep -q '^== stopped by SIGTERM during: native (agent)$' "$out"
expect "its table marks the suite as stopped" grep -qE '^native \(agent\) +stopped +[0-9]+s  stopped by SIGTERM$' "$out"
expect "its closing line counts the stopped suite as failed" grep -qE '^total: [0-9]+ passed, [1-9][0-9]* failed' "$out"
expect "no process of the run is left" test -z "$(marked_processes)"
expect "its scratch folder is gone" test ! -e "$mark"
expect "nothing else is left in its temporary folder" test -z "$(ls -A "$box")"
if ! expectations_met; then
    echo "processes left: $(marked_processes)"
    exit 1
fi
echo "a stopped run left nothing"
