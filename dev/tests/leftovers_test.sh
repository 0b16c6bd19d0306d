#!/usr/bin/env bash
# The leftover check of ./dev.sh test (dev/leftovers.sh) on a run made up here: it must name a process
# that carries the run's mark (even one in a session of its own), a folder left in the run's TMPDIR and
# a folder by the project's names that appeared in /tmp, and must not name a process of another run, a
# folder that was in /tmp before the run began, or anything of an empty run.
#   dev/tests/leftovers_test.sh
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
for part in stages results leftovers; do
    # shellcheck source=/dev/null
    source "$ROOT/dev/$part.sh"
done

DEV_SCRATCH=$(mktemp -d -t orvane-dev.XXXXXX)
RUN_TMPDIR=$DEV_SCRATCH/tmp
mkdir "$RUN_TMPDIR"
before=$(mktemp -d /tmp/simkernel.leftovers-test-before.XXXXXX)
made_in_tmp=""
pids=()
cleanup() {
    [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null
    rm -rf "$DEV_SCRATCH" "$before" "$made_in_tmp"
}
trap cleanup EXIT
export ORVANE_DEV_RUN=$DEV_SCRATCH

failures=0
expect() {  # expect DESCRIPTION COMMAND...
    if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

# check_run: runs the check as the test command does and prints its one line of the results.
check_run() {
    results_begin
    leftovers_check >/dev/null
    cut -f 2,7 "$RESULTS_FILE"
    rm -f "$RESULTS_FILE"
}

leftovers_begin
expect "a run that left nothing passes" [ "$(check_run)" = "passed	" ]

leftovers_begin
setsid sleep 300 &  # a process of this run that left its process group
pids+=($!)
ORVANE_DEV_RUN=/elsewhere/orvane-dev.other setsid sleep 300 &  # another run's, out of this group too
other=$!
pids+=("$other")
mkdir "$RUN_TMPDIR/orvane-tour.left"
made_in_tmp=$(mktemp -d /tmp/orvane-shell.leftovers-test.XXXXXX)
result=$(check_run)
echo "$result"
expect "a run that left things fails" grep -q '^failed	' <<<"$result"
expect "it names the process that carries its mark" grep -q "process ${pids[0]} sleep" <<<"$result"
expect "it does not name another run's process" bash -c "! grep -q 'process $other ' <<<\"\$0\"" "$result"
expect "it names the folder left in its TMPDIR" grep -qF "folder $RUN_TMPDIR/orvane-tour.left" <<<"$result"
expect "it names the folder that appeared in /tmp" grep -qF "folder $made_in_tmp" <<<"$result"
expect "it does not name a folder that was there before" bash -c "! grep -qF '$before' <<<\"\$0\"" "$result"
[ "$failures" -eq 0 ] && echo "the leftover check blames this run alone"
