#!/usr/bin/env bash
# The leftover check of ./dev.sh test (dev/leftovers.sh) on a run made up here: it must name a process
# that carries the run's mark (even one in a session of its own), one of a run started inside it (whose
# mark extends it) and a folder left in the run's TMPDIR, and must not name a process of another run or
# anything of an empty run.
#   dev/tests/leftovers_test.sh
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
for part in stages results leftovers; do
    # shellcheck source=/dev/null
    source "$HERE/../$part.sh"
done
# shellcheck source=dev/tests/expect.sh
source "$HERE/expect.sh"

DEV_SCRATCH=$(mktemp -d -t orvane-dev.XXXXXX)
RUN_TMPDIR=$DEV_SCRATCH/tmp
mkdir "$RUN_TMPDIR"
pids=()
cleanup() {
    [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null
    rm -rf "$DEV_SCRATCH"
}
trap cleanup EXIT
export ORVANE_DEV_RUN=${ORVANE_DEV_RUN:+$ORVANE_DEV_RUN:}$DEV_SCRATCH

# check_run: runs the check as the test command does and prints its one line of the results, then the
# whole list of what it found (the line names the first three).
check_run() {
    results_begin
    local listed
    listed=$(leftovers_check)
    cut -f 2,7 "$RESULTS_FILE"
    grep '^   ' <<<"$listed" | sed 's/^ *//'

    rm -f "$RESULTS_FILE"
}

expect "a run that left nothing passes" [ "$(check_run)" = "passed	" ]

# Another run's process is no descendant of this one's: started from a subshell that ends at once.
elsewhere() {
    (setsid "$@" >/dev/null 2>&1 & echo $!)
}

setsid sleep 300 &  # a process of this run that left its process group
pids+=($!)
ORVANE_DEV_RUN=$ORVANE_DEV_RUN:/inner/orvane-dev.inner setsid sleep 300 &  # of a run inside this one
pids+=($!)
env -i setsid sleep 300 &  # of this run, with an environment of its own (as sudo gives): no mark
unmarked=$!
pids+=("$unmarked")
other=$(ORVANE_DEV_RUN=/elsewhere/orvane-dev.other elsewhere sleep 300)  # another run's
pids+=("$other")
longer=$(ORVANE_DEV_RUN=$ORVANE_DEV_RUN.more elsewhere sleep 300)  # another run's, whose mark begins like this one's
pids+=("$longer")
mkdir "$RUN_TMPDIR/orvane-tour.left"
result=$(check_run)
echo "$result"
expect "a run that left things fails" grep -q '^failed	' <<<"$result"
expect "it names the process that carries its mark" grep -q "process ${pids[0]} sleep" <<<"$result"
expect "it names the process of a run inside it" grep -q "process ${pids[1]} sleep" <<<"$result"
expect "it names its own process that carries no mark" grep -q "process $unmarked sleep" <<<"$result"
expect "it does not name another run's process" bash -c "! grep -q 'process $other ' <<<\"\$0\"" "$result"
expect "it does not name a run whose mark only begins like its own" \
    bash -c "! grep -q 'process $longer ' <<<\"\$0\"" "$result"
expect "it names the folder left in its TMPDIR" grep -qF "folder $RUN_TMPDIR/orvane-tour.left" <<<"$result"
expectations_met && echo "the leftover check blames this run alone"
