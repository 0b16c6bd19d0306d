# shellcheck shell=bash
# The test command: every stage runs, whatever an earlier one gave, each announced with its place in the
# whole, and the run ends with one line per stage (with its time) and the true totals; it fails when
# anything failed. A stage whose build failed is one failed item.
# Needs: every other script in this folder sourced.

TEST_STAGES=13

test_all() {
    set +e
    results_begin
    stages_begin "$TEST_STAGES"
    leftovers_begin
    step "build: native" native
    local native_built=$?
    step "build: armhf" armhf
    local armhf_built=$?

    suite_if_built "native suite" native "$native_built"
    suite_if_built "armhf suite" armhf "$armhf_built"
    arm64_stage

    if [ "$native_built" -eq 0 ] && [ "$armhf_built" -eq 0 ]; then
        step "install checks" install_checks
        step "reproducibility" reproducibility_check
    else
        not_run "install checks" "a build they need failed"
        not_run "reproducibility" "a build it needs failed"
    fi

    built_suite "sanitized suite" sanitized_suite build sanitize
    built_suite "tsan suite" tsan_suite build tsan

    fuzz_stage 10

    stage_begin "lint"
    lint_step lint tree
    stage_end

    dev_tests "$native_built"

    stage_begin "nothing left behind"
    leftovers_check
    stage_end
    results_report
}

# The tests of dev.sh itself, one stage: a run stopped halfway (it needs the native build), and the
# leftover check on a run made up for it. NATIVE_BUILT is the native build's status.
dev_tests() {
    stage_begin "dev.sh's own tests"
    if [ "$1" -eq 0 ]; then
        run_item "a stopped run leaves nothing" "$ROOT/dev/tests/stopped_run_test.sh"
    else
        stage_item "a stopped run leaves nothing"
        record_failed "a stopped run leaves nothing" "the native build it stops failed"
    fi
    run_item "leftover check blames this run" "$ROOT/dev/tests/leftovers_test.sh"
    stage_end
}

# not_run NAME REASON: a stage that could not run, failed in its place.
not_run() {
    stage_begin "$1"
    record_failed "$1" "$2"
    stage_end
}

# suite_if_built NAME PRESET BUILD_STATUS
suite_if_built() {
    if [ "$3" -eq 0 ]; then suite "$1" "$2"; else not_run "$1" "its build failed"; fi
}

# built_suite NAME SUITE_FUNCTION BUILD_COMMAND...: one stage that builds, then runs the suite function.
built_suite() {
    local name=$1 suite_function=$2
    shift 2
    stage_begin "$name"
    attempt "$@"
    if [ $? -eq 0 ]; then attempt "$suite_function"; else record_failed "$name" "its build failed"; fi
    stage_end
}

# The product built for arm64 with warnings as errors, and the blit module's conversions run there under
# qemu-user; on an arm64 machine the native build and suite already are that proof.
arm64_stage() {
    case "$(uname -m)" in
        aarch64 | arm64)
            stage_begin "arm64 blit suite"
            record_skipped "arm64 blit suite" "this machine is arm64: the native suite runs there"
            stage_end
            return 0
            ;;
    esac
    built_suite "arm64 blit suite" arm64_suite arm64
}

arm64_suite() {
    run_suite "arm64 blit suite" arm64
}
