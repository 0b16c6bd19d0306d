# shellcheck shell=bash
# The test command: every stage of its plan runs, whatever an earlier one gave, each announced with its
# place in the whole, and the run ends with one line per item (with its time) and the true totals; it
# fails when anything failed. A stage whose build failed is one failed item.
# Needs: every other script in this folder sourced.

# One function a stage, in the order they run; the count of stages is this list's length.
TEST_PLAN=(native_build_stage armhf_build_stage native_suite_stage armhf_suite_stage arm64_stage
    install_checks_stage reproducibility_stage sanitized_stage tsan_stage fuzz_stage_of_test lint_stage
    leftovers_stage)

# The builds' statuses, for the stages that need them.
NATIVE_BUILT=1
ARMHF_BUILT=1

test_all() {
    set +e
    local stage_function cache_before
    cache_before=$(ccache_counts)
    results_begin
    stages_begin "${#TEST_PLAN[@]}"
    for stage_function in "${TEST_PLAN[@]}"; do
        stage
        "$stage_function"
    done
    record_cache_rate "$cache_before"
    results_report
}

native_build_stage() {
    item "build: native" native
    NATIVE_BUILT=$?
}

armhf_build_stage() {
    item "build: armhf" armhf
    ARMHF_BUILT=$?
}

# suite_if_built NAME PRESET BUILD_STATUS: the preset's suite, or a failed item where its build failed.
suite_if_built() {
    if [ "$3" -eq 0 ]; then item "$1" run_suite "$1" "$2"; else item_not_run "$1" failed "its build failed"; fi
}

native_suite_stage() { suite_if_built "native suite" native "$NATIVE_BUILT"; }
armhf_suite_stage() { suite_if_built "armhf suite" armhf "$ARMHF_BUILT"; }

# Both installs need both builds.
install_checks_stage() {
    if [ "$NATIVE_BUILT" -eq 0 ] && [ "$ARMHF_BUILT" -eq 0 ]; then
        item "install checks" install_checks
    else
        item_not_run "install checks" failed "a build they need failed"
    fi
}

reproducibility_stage() {
    if [ "$NATIVE_BUILT" -eq 0 ] && [ "$ARMHF_BUILT" -eq 0 ]; then
        item "reproducibility" reproducibility_check
    else
        item_not_run "reproducibility" failed "a build it needs failed"
    fi
}

# built_suite NAME SUITE_FUNCTION BUILD_COMMAND...: one item that builds, then runs the suite function (a
# build that fails ends it, and the item fails).
built_suite() {
    local name=$1
    shift
    item "$name" build_then_suite "$@"
}

build_then_suite() {
    local suite_function=$1
    shift
    "$@"
    "$suite_function"
}

sanitized_stage() { built_suite "sanitized suite" sanitized_suite build sanitize; }
tsan_stage() { built_suite "tsan suite" tsan_suite build tsan; }
fuzz_stage_of_test() { fuzz_stage 10; }

lint_stage() { lint_step lint tree; }

leftovers_stage() { item "nothing left behind" leftovers_check; }

# The product built for arm64 with warnings as errors, and the blit module's conversions run there under
# qemu-user; on an arm64 machine the native build and suite already are that proof.
arm64_stage() {
    case "$(uname -m)" in
        aarch64 | arm64)
            item_not_run "arm64 blit suite" skipped "this machine is arm64: the native suite runs there"
            return 0
            ;;
    esac
    built_suite "arm64 blit suite" arm64_suite arm64
}

arm64_suite() {
    run_suite "arm64 blit suite" arm64
}
