# shellcheck shell=bash
# Runs the whole native suite again, child processes included, under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-sanitize/), and the lights concurrency tests under ThreadSanitizer
# (build-tsan/), each through the launcher its programs need on this kernel.
# Needs: the sanitize and tsan builds; launcher.sh and results.sh sourced.

# The sanitized suite looks for leaks too, unless LeakSanitizer cannot run here: it stops the world with
# ptrace, which some kernels and containers refuse. Then the leak checks are skipped, and it is said.
sanitized_suite() {
    local probe=("$ROOT/build-sanitize/ledmod/tests/ledmod_tests" --gtest_list_tests)
    choose_launcher build-sanitize env ASAN_OPTIONS=detect_leaks=0 "${probe[@]}"
    local launcher=("${LAUNCHER[@]}")
    if ! ASAN_OPTIONS=detect_leaks=1 timeout 120 "${launcher[@]}" "${probe[@]}" >/dev/null 2>&1; then
        local reason="LeakSanitizer cannot run here (is ptrace refused?)"
        echo "== skipped: the sanitized suite's leak checks: $reason"
        record_skipped "sanitized suite's leak checks" "$reason"
        export ORVANE_ASAN_OPTIONS=detect_leaks=0
    fi
    run_suite "sanitized suite" sanitize "${launcher[@]}"
}

tsan_suite() {
    choose_launcher build-tsan "$ROOT/build-tsan/ledmod/tests/ledmod_tests" --gtest_list_tests
    run_suite "tsan suite" tsan "${LAUNCHER[@]}"
}
