# shellcheck shell=bash
# The checks of the shell-script tests: each prints "ok: WHAT" or "FAILED: WHAT" and counts the failures;
# a test ends with `expectations_met`, whose status is the test's.
EXPECT_FAILURES=0

# expect DESCRIPTION COMMAND...: the command succeeds.
expect() {
    if "${@:2}"; then
        echo "ok: $1"
    else
        echo "FAILED: $1"
        EXPECT_FAILURES=$((EXPECT_FAILURES + 1))
    fi
}

# expect_line DESCRIPTION PATTERN FILE: a line of FILE matches the extended regex.
expect_line() {
    if grep -qE -- "$2" "$3"; then
        echo "ok: $1"
    else
        echo "FAILED: $1 (no line matches: $2)"
        EXPECT_FAILURES=$((EXPECT_FAILURES + 1))
    fi
}

expectations_met() {
    [ "$EXPECT_FAILURES" -eq 0 ]
}
