# shellcheck shell=bash
# The inner loop: builds what it runs, natively and for armhf, and runs only the tests of the components
# named (by the ctest label every test carries: its component's folder name), or of those the working
# tree's change touches; the tour where the tour is named or changed; then the lint of the files the
# change touches (of the named components' folders where git cannot see the change). A build that fails
# runs no test, so a test binary is never older than its sources. Each stage announces its place; the run
# ends with one line per ABI (and per lint, sanitizer) with its time, and the totals.
#   check [--native] [--sanitize] [COMPONENT...]
# Needs: builds.sh, packages.sh, stages.sh, results.sh, sanitizers.sh, install_checks.sh and lint.sh
# sourced.

COMPONENTS=(ledmod blitmod agent service platform shell)
# Names check takes beside the components: they run something other than a label's tests.
EXTRA_CHECKS=(tour)

# The files the working tree changes against the last commit: staged, unstaged and new.
changed_files() {
    git -C "$ROOT" status --porcelain=v1 -uall | cut -c4- | sed 's/.* -> //'
}

# The components a changed file calls for: its own folder's, every one for what all of them build on,
# none for what has commands of its own (docs, fuzz targets, benchmarks, install checks).
components_of() {
    case $1 in
        ledmod/* | blitmod/* | agent/* | service/* | shell/*) echo "${1%%/*}" ;;
        tour/*) echo shell tour ;;  # the shell's module host draws with the tour's library
        docs/agent.md) echo agent ;;  # a component's reference page: its examples are its tests
        docs/service.md) echo service ;;
        docs/lights-module.md) echo ledmod ;;
        docs/blit-module.md) echo blitmod ;;
        docs/tests/* | docs/CMakeLists.txt) echo agent service ledmod blitmod ;;
        platform/* | hwmodule/* | cmake/* | dev/* | dev.sh | CMakeLists.txt | CMakePresets.json)
            echo "${COMPONENTS[@]}" ;;
    esac
}

# The files of the tree inside the named folders.
files_of_components() {
    local pattern
    pattern="^($(IFS='|'; echo "$*"))/"
    tree_files | grep -E "$pattern" || true
}

# The tour of the installed components, as ./dev.sh demo runs it.
run_tour() {
    native >/dev/null
    stage_native
    tour/run.sh "$ROOT/build" "$STAGE_SDK" "$STAGE_PHONE/system"
}

# quiet_build NAME COMMAND...: runs a build with its output kept aside; shows the end of it on failure.
quiet_build() {
    local name=$1 log status
    shift
    log=$(mktemp -p "$DEV_SCRATCH")
    echo "   building: $name"
    attempt "$@" >"$log" 2>&1
    status=$?
    [ "$status" -eq 0 ] || tail -n 40 "$log"
    rm -f "$log"
    return "$status"
}

# check_abi NAME PRESET BUILD_FUNCTION LABELS: one stage that builds, then runs the selected tests, or
# records why not.
check_abi() {
    local name=$1 preset=$2 build_function=$3 labels=$4 built
    stage_begin "$name"
    quiet_build "$preset" "$build_function"
    built=$?
    if [ "$built" -ne 0 ]; then
        record_failed "$name" "its build failed, so no test ran"
    else
        SUITE_SELECTION=(--label-regex "^($labels)\$")
        if ctest --preset "$preset" -N "${SUITE_SELECTION[@]}" | grep -q '^Total Tests: 0$'; then
            record_skipped "$name" "no $preset tests carry these labels"
        else
            attempt run_suite "$name" "$preset" "${LAUNCHER[@]}"
        fi
        SUITE_SELECTION=()
    fi
    stage_end
}

check() {
    set +e  # every part runs whatever another gave; results_report gives the status
    local native_only=0 sanitize=0 wanted=() component known labels="" file changed="" lint_name="lint (changed files)"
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
    attempt install_missing git >/dev/null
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
        echo "== changed in the working tree ($(wc -l <<<"$changed")): $(head -n 5 <<<"$changed" | tr '\n' ' ')"
        [ ${#wanted[@]} -eq 0 ] && echo "== the change touches no component's code: its files are linted"
    elif [ "$sees_change" = 1 ]; then
        changed=$(changed_files)
    else
        echo "== git cannot read this tree as a repository: the lint takes the named components' folders"
        changed=$(files_of_components "${wanted[@]}")
        lint_name="lint (their folders)"
    fi
    for component in "${COMPONENTS[@]}"; do
        [[ " ${wanted[*]} " == *" $component "* ]] && labels+="${labels:+|}$component"
    done
    local run_the_tour=0
    [[ " ${wanted[*]} " == *" tour "* ]] && run_the_tour=1

    local total=1
    if [ -n "$labels" ]; then
        total=$((total + 1))
        [ "$native_only" = 0 ] && total=$((total + 1))
        [ "$sanitize" = 1 ] && total=$((total + 2))
    fi
    [ "$run_the_tour" = 1 ] && total=$((total + 1))

    results_begin
    stages_begin "$total"
    if [ -n "$labels" ]; then
        echo "== checking: ${labels//|/, }"
        LAUNCHER=()
        check_abi "native ($labels)" native native "$labels"
        if [ "$native_only" = 0 ]; then
            check_abi "armhf ($labels)" armhf armhf "$labels"
        fi
        if [ "$sanitize" = 1 ]; then
            check_sanitized "$labels"
        fi
    fi
    [ "$run_the_tour" = 1 ] && step "tour" run_tour
    stage_begin "lint"
    lint_step "$lint_name" files "$changed"
    stage_end
    results_report
}

# The sanitized runs of the selected components: the suite under ASan/UBSan, and the concurrency tests
# under TSan where the lights module is among them.
check_sanitized() {
    local labels=$1 built
    stage_begin "sanitized suite"
    quiet_build sanitize build sanitize
    built=$?
    if [ "$built" -eq 0 ]; then
        SUITE_SELECTION=(--label-regex "^($labels)\$")
        attempt sanitized_suite
        SUITE_SELECTION=()
    else
        record_failed "sanitized suite" "its build failed, so no test ran"
    fi
    stage_end
    stage_begin "tsan suite"
    if [[ "|$labels|" == *"|ledmod|"* ]]; then
        quiet_build tsan build tsan
        built=$?
        if [ "$built" -eq 0 ]; then attempt tsan_suite; else record_failed "tsan suite" "its build failed"; fi
    else
        record_skipped "tsan suite" "only the lights module has concurrency tests"
    fi
    stage_end
}
