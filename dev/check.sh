# shellcheck shell=bash
# The inner loop: builds what it runs, natively and for armhf, and runs only the tests of the components
# named (by the ctest label every test carries: its component's folder name), or of those the working
# tree's change touches (dev.sh's own tests carry the label dev); the tour where the tour is named or
# changed; the fuzz targets for a moment where fuzz/ changed; and the lint of the files the change
# touches (of the named components' folders where git cannot see the change). The two ABIs go side by
# side, and the lint beside their suites. A build that fails runs no test, so a test binary is never
# older than its sources. Each stage announces its place; the run ends with one line per build, suite and
# lint tool (and sanitizer) with its time, and the totals.
#   check [--native] [--sanitize] [COMPONENT...]
# Needs: builds.sh, packages.sh, stages.sh, results.sh, sanitizers.sh, install_checks.sh and lint.sh
# sourced.

COMPONENTS=("${DELIVERABLES[@]}" platform shell dev)
# Names check takes beside the components: they run something other than a label's tests.
EXTRA_CHECKS=(tour fuzz)

# The files the working tree changes against the last commit: staged, unstaged and new.
changed_files() {
    git -C "$ROOT" status --porcelain=v1 -uall | cut -c4- | sed 's/.* -> //'
}

# The components a changed file calls for: its own folder's, every one for what all of them build on,
# none for what has commands of its own (docs pages other than the components').
components_of() {
    local folder=${1%%/*}
    if [[ " ${DELIVERABLES[*]} shell " == *" $folder "* ]] && [ "$folder" != "$1" ]; then
        echo "$folder"
        return 0
    fi
    case $1 in
        tour/*) echo shell tour ;;  # the shell's module host draws with the tour's library
        fuzz/*) echo fuzz ;;  # the seeds' tests, and the targets built and run for a moment, on both ABIs
        docs/agent.md) echo agent ;;  # a component's reference page: its examples are its tests
        docs/service.md) echo service ;;
        docs/lights-module.md) echo ledmod ;;
        docs/blit-module.md) echo blitmod ;;
        docs/tests/* | docs/CMakeLists.txt) echo "${DELIVERABLES[@]}" ;;
        # The staged install that the reference pages' and the shell's tests run against.
        packaging/*) echo "${DELIVERABLES[@]}" shell ;;
        bench/*) echo blitmod ;;  # built with the rest; the blit module is what it measures
        dev/* | dev.sh) echo dev ;;  # dev.sh's own tests; its jobs are proved by the commands that use them
        platform/* | hwmodule/* | cmake/* | CMakeLists.txt | CMakePresets.json) echo "${COMPONENTS[@]}" tour ;;
    esac
}

# The files of the tree inside the named folders.
files_of_components() {
    local pattern
    pattern="^($(IFS='|'; echo "$*"))/"
    tree_files | grep -E "$pattern" || true
}

# suite_of_labels NAME PRESET BUILD_FUNCTION LABELS: builds with the output kept aside (its end shown on
# failure), then runs the preset's tests that carry those labels (none: skipped, see run_suite).
suite_of_labels() {
    local name=$1 preset=$2 build_function=$3 labels=$4 built
    echo "   building: $preset"
    set +e
    quiet_job "$build_function"
    built=$?
    set -e
    if [ "$built" -ne 0 ]; then
        record_failed "$name" "its build failed, so no test ran"
        return 0
    fi
    labelled_suite "$name" "$preset" "$labels"
}

# labelled_suite NAME PRESET LABELS: the preset's tests that carry those labels, through the launcher.
labelled_suite() {
    # shellcheck disable=SC2034  # read by run_suite (results.sh)
    SUITE_SELECTION=(--label-regex "^($3)\$")
    run_suite "$1" "$2" "${LAUNCHER[@]}"
}

# Both ABIs side by side: their packages, the armhf sysroot and the lint's tools first, in the terminal (an
# install may ask for a password); then the two builds at once; then the two suites at once, each of a
# build that succeeded (the armhf tests use the native build's helper programs, so no suite starts before
# both builds have ended), and the lint beside them. Most tests of a suite wait (on processes, replies,
# time-outs), so two suites share the processors well.
check_both_abis_stage() {
    local runs preset
    item "packages and the armhf sysroot" native_and_armhf_prerequisites
    runs=$(mktemp -p "$DEV_SCRATCH" check-runs.XXXXXX)
    for preset in native armhf; do side_by_side_line "build $preset" quiet_job build "$preset"; done >"$runs"
    item "builds, side by side" side_by_side 2 "$runs"
    : >"$runs"
    # Each through its "-beside" test preset, which gives the tests that compute half the processors.
    # Under the emulator a program starts slowly, so when both suites start their tests at once, the
    # armhf suite's start-ups make the longest path: the native suite leaves it the processors first.
    local -A yields=([native]=yielding [armhf]="")
    for preset in native armhf; do
        if [ "$(result_of "build $preset")" = passed ]; then
            # shellcheck disable=SC2086  # an empty word is no word: the armhf suite runs as it is
            side_by_side_line "$preset ($CHECK_LABELS)" ${yields[$preset]} labelled_suite \
                "$preset ($CHECK_LABELS)" "$preset-beside" "$CHECK_LABELS" >>"$runs"
        else
            item_not_run "$preset ($CHECK_LABELS)" failed "its build failed, so no test ran"
        fi
    done
    # The lint of the changed files beside them, yielding too (it has the suites' half minute): the
    # builds have configured the native tree, whose compile commands clang-tidy reads.
    local configured=1
    [ "$(result_of "build native")" = passed ] && configured=0
    side_by_side_line "$CHECK_LINT_NAME" yielding check_lint_tools "$configured" >>"$runs"
    item "suites and the lint, side by side" side_by_side 3 "$runs"
    rm -f "$runs"
}

check_lint_tools() { lint_tools "$CHECK_LINT_NAME" files "$CHECK_LINT_FILES" "$1"; }

# yielding FUNCTION [ARG...]: the function, in this shell (a run's own) and every process it starts, at a
# niceness 10 more than this shell's.
yielding() {
    local stat fields
    read -r stat <"/proc/$BASHPID/stat"
    read -r -a fields <<<"${stat##*) }"  # from the third field on: the niceness is the 19th
    renice -n "$((fields[16] + 10))" -p "$BASHPID" >/dev/null
    "$@"
}

native_and_armhf_prerequisites() {
    install_missing "${NATIVE_PACKAGES[@]}"
    armhf_prerequisites
    lint_install
}

# What a check runs, set by check for its stages.
CHECK_LABELS=""
CHECK_LINT_NAME="lint (changed files)"
CHECK_LINT_FILES=""

check_native_stage() { item "native ($CHECK_LABELS)" suite_of_labels "native ($CHECK_LABELS)" native native "$CHECK_LABELS"; }
check_tour_stage() { item "tour" tour_of_install; }
check_fuzz_stage() { fuzz_stage 2; }
check_lint_stage() { lint_step "$CHECK_LINT_NAME" files "$CHECK_LINT_FILES"; }

# What a stage of check's plan does, in a line, as check announces it before it starts.
check_stage_description() {
    case $1 in
        check_native_stage) echo "native: build, then the tests labelled ${CHECK_LABELS//|/, }" ;;
        check_both_abis_stage)
            echo "native and armhf side by side: both builds, then the tests labelled ${CHECK_LABELS//|/, }" \
                "natively and under qemu-user, and beside them $CHECK_LINT_NAME (shellcheck, clang-format and" \
                "clang-tidy)" ;;
        check_sanitized_stage) echo "sanitized suite: build with ASan/UBSan, then the same tests" ;;
        check_tsan_stage) echo "tsan suite: the lights module's concurrency tests under TSan, where it is named" ;;
        check_tour_stage) echo "tour: the native build installed, then the tour of the simulated platform" ;;
        check_fuzz_stage) echo "fuzz: both fuzz builds, then every target for 2 seconds on each ABI" ;;
        check_lint_stage) echo "$CHECK_LINT_NAME: shellcheck, clang-format and clang-tidy" ;;
        *) echo "$1" ;;
    esac
}

# The sanitized runs of the selected components: the suite under ASan/UBSan, and the concurrency tests
# under TSan where the lights module is among them.
check_sanitized_stage() {
    # shellcheck disable=SC2034  # read by run_suite (results.sh)
    SUITE_SELECTION=(--label-regex "^($CHECK_LABELS)\$")
    item "sanitized suite" build_then_suite sanitized_suite build sanitize
    # shellcheck disable=SC2034  # read by run_suite (results.sh)
    SUITE_SELECTION=()
}

check_tsan_stage() {
    if [[ "|$CHECK_LABELS|" == *"|ledmod|"* ]]; then
        item "tsan suite" build_then_suite tsan_suite build tsan
    else
        item_not_run "tsan suite" skipped "only the lights module has concurrency tests"
    fi
}

check() {
    set +e  # every part runs whatever another gave; results_report gives the status
    local native_only=0 sanitize=0 wanted=() component known file changed="" count
    for component in "$@"; do
        case $component in
            --native) native_only=1 ;;
            --sanitize) sanitize=1 ;;
            -*) echo "usage: ./dev.sh check [--native] [--sanitize] [COMPONENT...] (${COMPONENTS[*]} ${EXTRA_CHECKS[*]})" >&2; return 2 ;;
            *)
                known=0
                for c in "${COMPONENTS[@]}" "${EXTRA_CHECKS[@]}"; do [ "$c" = "$component" ] && known=1; done
                if [ "$known" = 0 ]; then
                    echo "unknown component '$component': one of ${COMPONENTS[*]} ${EXTRA_CHECKS[*]}" >&2
                    return 2
                fi
                wanted+=("$component")
                ;;
        esac
    done
    # Before the plan, which it reads the change with: an item of its own, with no place among the stages.
    results_begin
    stages_begin 0
    item "install: git" install_missing git
    local sees_change=0
    git_sees_tree && sees_change=1
    if [ ${#wanted[@]} -eq 0 ]; then
        if [ "$sees_change" = 0 ]; then
            echo "check: git cannot read this tree as a repository (a source drop, another user's checkout, or" >&2
            echo "no git), so the change is not to be seen: name what to check, ./dev.sh check COMPONENT..." >&2
            echo "(${COMPONENTS[*]} ${EXTRA_CHECKS[*]})" >&2
            return 2
        fi
        changed=$(changed_files)
        if [ -z "$changed" ]; then
            echo "== the working tree has no change against the last commit: nothing to check"
            echo "   (name components to check them all the same: ./dev.sh check COMPONENT...)"
            return 0
        fi
        while read -r file; do
            [ -n "$file" ] || continue
            # shellcheck disable=SC2207  # component names have no spaces
            wanted+=($(components_of "$file"))
        done <<<"$changed"
        count=$(wc -l <<<"$changed")
        echo "== changed in the working tree ($count): $(head -n 5 <<<"$changed" | tr '\n' ' ')$([ "$count" -gt 5 ] && echo "and $((count - 5)) more")"
        [ ${#wanted[@]} -eq 0 ] && echo "== the change touches no component's code: its files are linted"
        CHECK_LINT_FILES=$changed
        # The lint's own settings decide the verdict on every file: a change to them lints the tree.
        if grep -qxE '\.clang-format|\.clang-tidy' <<<"$changed"; then
            echo "== the lint's settings changed: the whole tree is linted"
            CHECK_LINT_FILES=$(tree_files)
        fi
    elif [ "$sees_change" = 1 ]; then
        CHECK_LINT_FILES=$(changed_files)
    else
        echo "== git cannot read this tree as a repository: the lint takes the named components' folders"
        CHECK_LINT_FILES=$(files_of_components "${wanted[@]}")
        CHECK_LINT_NAME="lint (their folders)"
    fi
    CHECK_LABELS=""
    for component in "${COMPONENTS[@]}" fuzz; do  # fuzz: the seeds' tests, beside the fuzz runs
        [[ " ${wanted[*]} " == *" $component "* ]] && CHECK_LABELS+="${CHECK_LABELS:+|}$component"
    done

    local plan=()
    if [ -n "$CHECK_LABELS" ]; then
        if [ "$native_only" = 1 ]; then plan+=(check_native_stage); else plan+=(check_both_abis_stage); fi
        [ "$sanitize" = 1 ] && plan+=(check_sanitized_stage check_tsan_stage)
    fi
    [[ " ${wanted[*]} " == *" tour "* ]] && plan+=(check_tour_stage)
    [[ " ${wanted[*]} " == *" fuzz "* ]] && plan+=(check_fuzz_stage)
    # Both ABIs' stage runs the lint beside its suites.
    [[ " ${plan[*]} " == *" check_both_abis_stage "* ]] || plan+=(check_lint_stage)

    # A half with no test of the named components (the sanitized build has none of dev.sh's) is skipped.
    # shellcheck disable=SC2034  # read by run_suite (results.sh)
    SUITE_MAY_BE_EMPTY=1
    local cache_before
    cache_before=$(ccache_counts)
    stages_begin "${#plan[@]}"
    [ -n "$CHECK_LABELS" ] && echo "== checking: ${CHECK_LABELS//|/, }"
    echo "== this check runs:"
    for stage_function in "${plan[@]}"; do echo "   - $(check_stage_description "$stage_function")"; done
    LAUNCHER=()
    local stage_function
    for stage_function in "${plan[@]}"; do
        stage
        "$stage_function"
    done
    record_cache_rate "$cache_before"
    results_report
}
