#!/usr/bin/env bash
# The results of a test suite (dev/results.sh) on a suite made up here: its table line counts the tests
# and names the failed ones, and the end of the run shows the last lines of each failed test's output,
# its own text as printed (a CI page often keeps only a log's tail). A suite that passes shows none. A
# test whose program is missing fails its suite (ctest's JUnit report calls it skipped; ctest's status
# says otherwise), a skip a test asks for does not; a suite that ran nothing fails, unless it may have
# nothing to run, when it is skipped. Runs side by side (stages.sh): each one's output in one piece under
# its heading, and each recorded once, by itself or by item's rule, though another records meanwhile.
#   dev/tests/results_test.sh
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
for part in stages results; do
    # shellcheck source=/dev/null
    source "$HERE/../$part.sh"
done
# shellcheck source=dev/tests/expect.sh
source "$HERE/expect.sh"

DEV_SCRATCH=$(mktemp -d -t orvane-results-test.XXXXXX)
trap 'rm -rf "$DEV_SCRATCH"' EXIT
project=$DEV_SCRATCH/project
mkdir "$project"
cat >"$project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(results_test NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "echo all well")
add_test(NAME "fails<loudly>" COMMAND sh -c "seq -f 'line %g & <more>' 50; exit 1")
add_test(NAME fails_quietly COMMAND sh -c "echo one line; exit 3")
add_test(NAME passes_too COMMAND true)
add_test(NAME missing_program COMMAND /nonexistent/orvane-no-such-program)
add_test(NAME skips COMMAND sh -c "exit 77")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
EOF
cat >"$project/CMakePresets.json" <<'EOF'
{
  "version": 6,
  "configurePresets": [{"name": "all", "binaryDir": "${sourceDir}/build"}],
  "testPresets": [
    {"name": "all", "configurePreset": "all", "filter": {"include": {"name": "^(passes|fails)"}}},
    {"name": "good", "configurePreset": "all", "filter": {"include": {"name": "^passes"}}},
    {"name": "unrun", "configurePreset": "all", "filter": {"include": {"name": "^(passes_too|missing_program|skips)$"}}},
    {"name": "none", "configurePreset": "all", "filter": {"include": {"name": "^nothing$"}}}
  ]
}
EOF
(cd "$project" && cmake --preset all >/dev/null) || { echo "FAILED: the made-up suite did not configure"; exit 1; }

report() {
    results_begin
    (cd "$project" && run_suite "$1" "$2" >/dev/null 2>&1)
    results_report
}

failing=$(report "made-up suite" all)
echo "$failing"
expect_line "the table names the failed tests" \
    '^made-up suite +failed .* 2 of 4 tests failed: fails<loudly>, fails_quietly$' <(echo "$failing")
expect_line "the last lines of a failed test's output are shown" '^line 50 & <more>$' <(echo "$failing")
expect "only its last $FAILED_OUTPUT_LINES lines" [ "$(grep -c '^line ' <<<"$failing")" -eq "$FAILED_OUTPUT_LINES" ]
expect_line "each failed test has its own heading" '^-- made-up suite: fails_quietly ' <(echo "$failing")
expect_line "the closing line counts them" '^total: 2 passed, 2 failed$' <(echo "$failing")

passing=$(report "passing suite" good)
echo "$passing"
expect_line "a suite that passed has its line" '^passing suite +passed .* 2 tests passed, 0 skipped$' \
    <(echo "$passing")
expect "and no failed tests' output" bash -c '! grep -q "the failed tests" <<<"$0"' "$passing"

unrun=$(report "suite with a missing program" unrun)
echo "$unrun"
expect_line "a test that could not run fails the suite, named with ctest's reason" \
    '^suite with a missing program +failed .* 1 of 3 tests could not run: missing_program \(Unable to find executable\)$' \
    <(echo "$unrun")
expect_line "a skip the test asked for stays a skip" '^total: 1 passed, 1 failed, 1 skipped$' <(echo "$unrun")

empty=$(report "suite of nothing" none)
echo "$empty"
expect_line "a suite that ran nothing has not passed" '^suite of nothing +failed .* no test ran' <(echo "$empty")
# shellcheck disable=SC2034  # read by run_suite
SUITE_MAY_BE_EMPTY=1
empty=$(report "half with nothing to run" none)
echo "$empty"
expect_line "unless it may have nothing to run: then skipped, with the reason" \
    '^half with nothing to run +skipped .* nothing to run$' <(echo "$empty")

# Side by side: "talks" writes a line, waits for "records" to record, and writes another; the item it
# runs records nothing itself, so item's rule records it, while "records" recorded meanwhile; "dies"
# records nothing and fails.
talks() {
    echo "talks: first"
    while ! grep -q "records finished" "$DEV_SCRATCH/said" 2>/dev/null; do sleep 0.05; done
    item "talks: inner step" true
    echo "talks: second"
}
records() {
    echo "records: its line"
    record_passed "records"
    echo "records finished" >"$DEV_SCRATCH/said"
}
dies() { exit 3; }
results_begin
runs=$DEV_SCRATCH/runs
for run in talks records dies; do side_by_side_line "$run" "$run"; done >"$runs"
together=$( (side_by_side 3 "$runs"; results_report) 2>&1)
echo "$together"
talks_piece=$(sed -n '/^-- talks ended$/,/^talks: second$/p' <<<"$together" | grep -v '^== ' | paste -sd '|')
expect "a run's output comes in one piece under its heading" \
    [ "$talks_piece" = "-- talks ended|talks: first|talks: second" ]
expect_line "an item inside a run is recorded by item's rule though another run recorded meanwhile" \
    '^talks: inner step +passed' <(echo "$together")
expect "the run that recorded itself is recorded once" [ "$(grep -c '^records  *passed' <<<"$together")" -eq 1 ]
expect_line "a run that recorded nothing and failed is recorded by its status" \
    '^dies +failed .* exit status 3$' <(echo "$together")
expect_line "and counted once each" '^total: 2 passed, 1 failed$' <(echo "$together")
expectations_met
