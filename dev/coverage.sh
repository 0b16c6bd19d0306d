# shellcheck shell=bash
# ./dev.sh coverage: the native suite on a build with line and branch counters (build-coverage/, the
# coverage preset), then the lines and branches each product file ran, and an HTML report with every
# line marked. A map for whoever changes the code: no threshold, never part of ./dev.sh test.
# Needs: packages.sh and builds.sh sourced; gcovr (Debian's).

coverage_report() {
    local report=$ROOT/build-coverage/coverage
    install_missing "${NATIVE_PACKAGES[@]}" "${COVERAGE_PACKAGES[@]}"
    # gcov finds the sources by the paths the compiler was given: the real, absolute ones.
    unset CCACHE_BASEDIR
    build coverage
    # Counters of an earlier run would add to this one's.
    find "$ROOT/build-coverage" -name '*.gcda' -delete
    rm -rf "$report"
    mkdir -p "$report"
    # A failing test still counts what it ran: the report is made either way, and the status kept.
    local status=0
    ctest --preset coverage >"$report/tests.log" 2>&1 || status=$?
    tail -n 3 "$report/tests.log"
    local product=(--filter "$ROOT/($(IFS='|'; echo "${DELIVERABLES[*]}")|hwmodule)/" --exclude '.*/tests/.*')
    echo "== reading the counters (gcov's own messages in $report/gcov.log)"
    # gcovr 5.2 stops on gcov's "branch taken -1" lines from some platform files: --gcov-ignore-parse-errors.
    (cd "$ROOT" && gcovr --root "$ROOT" --object-directory "$ROOT/build-coverage" -j 2 --gcov-ignore-parse-errors \
        --gcov-exclude '.*CompilerId.*' "${product[@]}" \
        --json "$report/coverage.json") 2>"$report/gcov.log"
    (cd "$ROOT" && gcovr --root "$ROOT" --add-tracefile "$report/coverage.json" \
        --html-details "$report/index.html" --txt "$report/lines.txt")
    (cd "$ROOT" && gcovr --root "$ROOT" --add-tracefile "$report/coverage.json" --branches --txt "$report/branches.txt")
    echo "== lines of the product run by the native suite"
    cat "$report/lines.txt"
    echo "== branches"
    cat "$report/branches.txt"
    echo "== report: $report/index.html (each file's page marks every line)"
    [ "$status" -eq 0 ] || echo "== the suite had failures: $report/tests.log" >&2
    return "$status"
}
