# shellcheck shell=bash
# Keeps the result of every item of a run (a test suite, a build, a fuzz run) and prints them at the end:
# one line per item with the seconds it took, then the closing line "N passed, N failed" (", N skipped"
# where any were) with the true totals. A test suite counts its tests (from ctest's JUnit report); every
# other item counts as one; an item that was stopped counts as one failed.
# Needs: stages.sh sourced (the clock of the item under way); ctest (for run_suite). Items run in
# subshells: results go to a file, not to variables.

results_begin() {
    RESULTS_FILE=$(mktemp -p "$DEV_SCRATCH" results.XXXXXX)
    FAILED_OUTPUT_FILE=$RESULTS_FILE.failed-output
}

# record NAME RESULT PASSED FAILED SKIPPED DETAIL: with the seconds since its item was announced.
record() {
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" "$((EPOCHSECONDS - ITEM_STARTED))" "$6" \
        >>"$RESULTS_FILE"
}
record_passed() { record "$1" passed 1 0 0 "${2:-}"; }
record_failed() { record "$1" failed 0 1 0 "$2"; }
record_skipped() { record "$1" skipped 0 0 1 "$2"; }

# result_of NAME: the result last recorded under NAME (nothing where there is none).
result_of() {
    awk -F '\t' -v name="$1" '$1 == name { result = $2 } END { print result }' "$RESULTS_FILE"
}

# How many lines are recorded; whether any after the first N failed.
results_count() {
    local lines=()
    mapfile -t lines <"$RESULTS_FILE"
    echo "${#lines[@]}"
}

results_failed_since() {
    local lines=() line
    mapfile -t -s "$1" lines <"$RESULTS_FILE"
    for line in "${lines[@]}"; do
        [[ $line == *$'\t'failed$'\t'* || $line == *$'\t'stopped$'\t'* ]] && return 0
    done
    return 1
}

# Extra ctest arguments for every suite run_suite runs (the check command selects by label with them).
SUITE_SELECTION=()
# Whether a selection that no test of the build carries is a suite with nothing to run, skipped with that
# reason (a check's half: the sanitized build has no tests of dev.sh, say), rather than a failure.
SUITE_MAY_BE_EMPTY=0

# run_suite NAME PRESET [LAUNCHER...]: runs one ctest preset (through the launcher, if any). ctest's
# status is the verdict: a test that failed, and one that could not run (its program missing: ctest's
# JUnit report counts that as skipped), fail the suite. The report gives the counts and the names. A
# suite that gives no report is one failed item, and one that ran no test has not passed (ctest's own
# --no-tests=error) unless SUITE_MAY_BE_EMPTY says it may have nothing to run.
run_suite() {
    local name=$1 preset=$2 junit summary tests failures skipped status=0 no_tests=error
    shift 2
    [ "$SUITE_MAY_BE_EMPTY" = 1 ] && no_tests=ignore
    junit=$(mktemp -p "$DEV_SCRATCH" junit.XXXXXX)
    "$@" ctest --preset "$preset" --no-tests="$no_tests" "${SUITE_SELECTION[@]}" --output-junit "$junit" || status=$?
    summary=$(tr '\n\t' '  ' <"$junit" 2>/dev/null | grep -m 1 -o '<testsuite [^>]*>' || true)
    local failed_names="" not_run=""
    if [ -n "$summary" ]; then
        failed_names=$(failed_tests "$name" "$junit")
        not_run=$(tests_not_run "$junit")
    fi
    rm -f "$junit"
    if [ -z "$summary" ]; then
        record_failed "$name" "ctest gave no report (status $status)"
        return 0
    fi
    tests=$(junit_count tests "$summary")
    failures=$(junit_count failures "$summary")
    skipped=$(($(junit_count skipped "$summary") + $(junit_count disabled "$summary")))
    local unrun=0
    [ -n "$not_run" ] && unrun=$(wc -l <<<"$not_run")
    skipped=$((skipped - unrun))
    local passed=$((tests - failures - skipped - unrun))
    if [ "$tests" -eq 0 ] && [ "$no_tests" = ignore ]; then
        record_skipped "$name" "no test of this build carries these labels: nothing to run"
    elif [ "$tests" -eq 0 ]; then
        record_failed "$name" "no test ran: a suite that checked nothing has not passed"
    elif [ "$status" -eq 0 ]; then
        record "$name" passed "$passed" 0 "$skipped" "$passed tests passed, $skipped skipped"
    else
        local parts=() detail
        [ "$failures" -gt 0 ] && parts+=("$failures of $tests tests failed: $failed_names")
        [ "$unrun" -gt 0 ] && parts+=("$unrun of $tests tests could not run: $(paste -sd ',' <<<"$not_run" | sed 's/,/, /g')")
        detail=$(IFS=';'; echo "${parts[*]:-ctest ended with status $status}")
        record "$name" failed "$passed" "$((failures + unrun))" "$skipped" "${detail//;/; }"
    fi
}

# The tests of a JUnit report that ctest could not run (their programs missing, say), one a line: ctest
# reports them as skipped, with a reason that is not a skip a test asked for (SKIP_RETURN_CODE, SKIP_
# REGULAR_EXPRESSION).
tests_not_run() {
    tr '\n\t' '  ' <"$1" | grep -o '<testcase [^>]*status="notrun">[^<]*<skipped message="[^"]*"' |
        grep -v 'message="SKIP_' | sed 's/^<testcase name="\([^"]*\)".*message="\([^"]*\)"$/\1 (\2)/' || true
}

# How many lines of a failed test's output the end of a run shows (a log's tail is often all a CI page
# keeps), and of how many tests of a suite.
FAILED_OUTPUT_LINES=30
FAILED_OUTPUT_TESTS=5

# failed_tests SUITE JUNIT: prints the names of the suite's failed tests on one line (the first few, then
# how many more), and keeps the last lines of each one's output for results_report.
failed_tests() {
    awk -v suite="$1" -v keep="$FAILED_OUTPUT_LINES" -v tests="$FAILED_OUTPUT_TESTS" -v out="$FAILED_OUTPUT_FILE" '
        function unescape(text) {
            gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text)
            gsub(/&apos;/, "\047", text); gsub(/&amp;/, "\\&", text)
            return text
        }
        function flush(   first, i) {
            if (!failed || count > tests) return
            printf "-- %s: %s (its last lines)\n", suite, name >>out
            first = lines > keep ? lines - keep + 1 : 1
            for (i = first; i <= lines; i++) print kept[i] >>out
        }
        /<testcase / {
            flush()
            name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name); name = unescape(name)
            failed = / status="fail"/; inside = 0; lines = 0
            if (failed) { count++; if (count <= tests) names = names (count > 1 ? ", " : "") name }
        }
        failed && /<system-out>/ { inside = 1; sub(/.*<system-out>/, "") }
        failed && inside {
            ended = sub(/<\/system-out>.*/, "")
            if (!ended || $0 != "") kept[++lines] = unescape($0)
            if (ended) inside = 0
        }
        END {
            flush()
            if (count > tests) names = names sprintf(" and %d more", count - tests)
            print names
        }' "$2"
}

# junit_count ATTRIBUTE TESTSUITE_ELEMENT: the number the element gives the attribute (0 without it).
junit_count() {
    local value
    value=$(sed -n "s/.* $1=\"\\([0-9]*\\)\".*/\\1/p" <<<"$2")
    echo "${value:-0}"
}

# Prints the table and the closing line; returns non-zero when anything failed.
results_report() {
    local passed=0 failed=0 skipped=0 name result p f s detail seconds
    if [ -s "$FAILED_OUTPUT_FILE" ]; then
        echo
        echo "== the failed tests"
        cat "$FAILED_OUTPUT_FILE"
    fi
    echo
    echo "== results"
    while IFS=$'\t' read -r name result p f s seconds detail; do
        printf '%-34s %-8s %5ss  %s\n' "$name" "$result" "$seconds" "$detail"
        passed=$((passed + p))
        failed=$((failed + f))
        skipped=$((skipped + s))
    done <"$RESULTS_FILE"
    if [ "$skipped" -gt 0 ]; then
        echo "total: $passed passed, $failed failed, $skipped skipped"
    else
        echo "total: $passed passed, $failed failed"
    fi
    [ "$failed" -eq 0 ]
}
