# shellcheck shell=bash
# The test command: every stage runs, whatever an earlier one gave, and the run ends with one line per
# stage and the true totals; it fails when anything failed. A stage whose build failed is one failed item.
# Needs: every other script in this folder sourced.

test_all() {
    set +e
    results_begin
    leftovers_begin
    attempt native
    local native_built=$?
    attempt armhf
    local armhf_built=$?

    suite_if_built "native suite" native "$native_built"
    suite_if_built "armhf suite" armhf "$armhf_built"
    arm64_stage

    if [ "$native_built" -eq 0 ] && [ "$armhf_built" -eq 0 ]; then
        step "install checks" install_checks
        step "reproducibility" reproducibility_check
    else
        record_failed "install checks" "a build they need failed"
        record_failed "reproducibility" "a build it needs failed"
    fi

    attempt build sanitize
    local sanitize_built=$?
    if [ "$sanitize_built" -eq 0 ]; then sanitized_suite; else record_failed "sanitized suite" "its build failed"; fi
    attempt build tsan
    local tsan_built=$?
    if [ "$tsan_built" -eq 0 ]; then tsan_suite; else record_failed "tsan suite" "its build failed"; fi

    attempt fuzz_build
    fuzz_all 10 $?

    lint_step lint "$(tree_files)"

    leftovers_check
    results_report
}

# suite_if_built NAME PRESET BUILD_STATUS
suite_if_built() {
    if [ "$3" -eq 0 ]; then run_suite "$1" "$2"; else record_failed "$1" "its build failed"; fi
}

# The product built for arm64 with warnings as errors, and the blit module's conversions run there under
# qemu-user; on an arm64 machine the native build and suite already are that proof.
arm64_stage() {
    case "$(uname -m)" in
        aarch64 | arm64)
            record_skipped "arm64 blit suite" "this machine is arm64: the native suite runs there"
            return 0
            ;;
    esac
    attempt arm64
    suite_if_built "arm64 blit suite" arm64 $?
}
