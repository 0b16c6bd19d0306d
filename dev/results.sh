# shellcheck shell=bash
# Keeps the result of every stage of a run (a test suite, a check, a fuzz run) and prints them at the end:
# one line per stage with the seconds it took, then the closing line "N passed, N failed" (", N skipped"
# where any were) with the true totals. A test suite counts its tests; every other stage counts as one
# item; a stage that was stopped counts as one failed.
# Needs: stages.sh sourced (the clock of the stage under way); ctest (for run_suite). Stages run in
# subshells: results go to a file, not to variables.

results_begin() {
    RESULTS_FILE=$(mktemp -p "$DEV_SCRATCH")
}

# record NAME RESULT PASSED FAILED SKIPPED DETAIL: with the seconds since its stage (or item) began.
record() {
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" "$((EPOCHSECONDS - STAGE_STARTED))" "$6" \
        >>"$RESULTS_FILE"
}
record_passed() { record "$1" passed 1 0 0 "${2:-}"; }
record_failed() { record "$1" failed 0 1 0 "$2"; }
record_skipped() { record "$1" skipped 0 0 1 "$2"; }

# run_item NAME FUNCTION [ARG...]: runs the function in a subshell that stops at its first failing
# command, as the next item of the stage under way, and records NAME as one item passed or failed; its
# status is the function's. step does the same as a stage of its own.
run_item() {
    local name=$1 status
    shift
    stage_item "$name"
    attempt "$@"
    status=$?
    if [ "$status" -eq 0 ]; then record_passed "$name"; else record_failed "$name" "exit status $status"; fi
    return "$status"
}

step() {
    local status
    STAGE_PLACE=$((STAGE_PLACE + 1))
    run_item "$@"
    status=$?
    stage_end
    return "$status"
}

# suite NAME PRESET [LAUNCHER...]: run_suite as a stage of its own.
suite() {
    stage_begin "$1"
    attempt run_suite "$@"
    stage_end
}

# Extra ctest arguments for every suite run_suite runs (the check command selects by label with them).
SUITE_SELECTION=()

# run_suite NAME PRESET [LAUNCHER...]: runs one ctest preset (through the launcher, if any) and records
# its tests. A suite that gives no count at all is one failed item.
run_suite() {
    local name=$1 preset=$2 log summary
    shift 2
    log=$(mktemp -p "$DEV_SCRATCH")
    # Failing tests are counted below, never a reason to stop here (stages run under errexit).
    "$@" ctest --preset "$preset" "${SUITE_SELECTION[@]}" 2>&1 | tee "$log" || true
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
    if [ -z "$summary" ]; then
        record_failed "$name" "ctest gave no result"
    else
        local failed total skipped
        failed=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
        total=$(echo "$summary" | sed -E 's/.* tests failed out of ([0-9]+).*/\1/')
        skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log" || true)
        local passed=$((total - failed - skipped))
        if [ "$failed" -eq 0 ]; then
            record "$name" passed "$passed" 0 "$skipped" "$passed tests passed, $skipped skipped"
        else
            record "$name" failed "$passed" "$failed" "$skipped" "$failed of $total tests failed"
        fi
    fi
    rm -f "$log"
}

# Prints the table and the closing line; returns non-zero when anything failed.
results_report() {
    local passed=0 failed=0 skipped=0 name result p f s detail seconds
    echo
    echo "== results"
    while IFS=$'\t' read -r name result p f s seconds detail; do
        printf '%-34s %-8s %5ss  %s\n' "$name" "$result" "$seconds" "$detail"
        passed=$((passed + p))
        failed=$((failed + f))
        skipped=$((skipped + s))
    done <"$RESULTS_FILE"
    rm -f "$RESULTS_FILE"
    if [ "$skipped" -gt 0 ]; then
        echo "total: $passed passed, $failed failed, $skipped skipped"
    else
        echo "total: $passed passed, $failed failed"
    fi
    [ "$failed" -eq 0 ]
}
