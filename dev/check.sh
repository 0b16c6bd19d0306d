# shellcheck shell=bash
# The inner loop: builds what it runs, natively and for armhf, and runs only the tests of the components
# named (by the ctest label every test carries: its component's folder name), or of those the working
# tree's change touches; then the lint of the files the change touches. A build that fails runs no test,
# so a test binary is never older than its sources. Ends with one line per ABI (and per lint, sanitizer)
# and the totals.
#   check [--native] [--sanitize] [COMPONENT...]
# Needs: builds.sh, packages.sh, results.sh, sanitizers.sh and lint.sh sourced.

COMPONENTS=(ledmod blitmod agent service platform shell)

# The files the working tree changes against the last commit: staged, unstaged and new.
changed_files() {
    git -C "$ROOT" status --porcelain=v1 -uall | cut -c4- | sed 's/.* -> //'
}

# The components a changed file calls for: its own folder's, every one for what all of them build on,
# none for what has commands of its own (docs, fuzz targets, benchmarks, install checks).
components_of() {
    case $1 in
        ledmod/* | blitmod/* | agent/* | service/* | shell/*) echo "${1%%/*}" ;;
        tour/*) echo shell ;;  # the shell's module host draws with the tour's library
        platform/* | hwmodule/* | cmake/* | dev/* | dev.sh | CMakeLists.txt | CMakePresets.json)
            echo "${COMPONENTS[@]}" ;;
    esac
}

# quiet_build NAME COMMAND...: runs a build with its output kept aside; shows the end of it on failure.
quiet_build() {
    local name=$1 log status
    shift
    log=$(mktemp -p "$DEV_SCRATCH")
    echo "== building: $name"
    attempt "$@" >"$log" 2>&1
    status=$?
    [ "$status" -eq 0 ] || tail -n 40 "$log"
    rm -f "$log"
    return "$status"
}

# check_abi NAME PRESET BUILD_FUNCTION LABELS: builds, then runs the selected tests, or records why not.
check_abi() {
    local name=$1 preset=$2 build_function=$3 labels=$4 built
    quiet_build "$preset" "$build_function"
    built=$?
    if [ "$built" -ne 0 ]; then
        record_failed "$name" "its build failed, so no test ran"
        return 0
    fi
    SUITE_SELECTION=(--label-regex "^($labels)\$")
    if ctest --preset "$preset" -N "${SUITE_SELECTION[@]}" | grep -q '^Total Tests: 0$'; then
        record_skipped "$name" "no $preset tests carry these labels"
    else
        run_suite "$name" "$preset" "${LAUNCHER[@]}"
    fi
    SUITE_SELECTION=()
}

check() {
    set +e  # every part runs whatever another gave; results_report gives the status
    local native_only=0 sanitize=0 wanted=() component known labels="" file
    for component in "$@"; do
        case $component in
            --native) native_only=1 ;;
            --sanitize) sanitize=1 ;;
            -*) echo "usage: ./dev.sh check [--native] [--sanitize] [COMPONENT...] (${COMPONENTS[*]})" >&2; return 2 ;;
            *)
                known=0
                for c in "${COMPONENTS[@]}"; do [ "$c" = "$component" ] && known=1; done
                if [ "$known" = 0 ]; then
                    echo "unknown component '$component': one of ${COMPONENTS[*]}" >&2
                    return 2
                fi
                wanted+=("$component")
                ;;
        esac
    done
    local changed
    changed=$(changed_files)
    if [ ${#wanted[@]} -eq 0 ]; then
        while read -r file; do
            [ -n "$file" ] || continue
            # shellcheck disable=SC2207  # component names have no spaces
            wanted+=($(components_of "$file"))
        done <<<"$changed"
        if [ ${#wanted[@]} -eq 0 ]; then
            echo "== the working tree changes no component's code: no test to run"
        else
            echo "== changed in the working tree ($(wc -l <<<"$changed")): $(head -n 5 <<<"$changed" | tr '\n' ' ')"
        fi
    fi
    for component in "${COMPONENTS[@]}"; do
        [[ " ${wanted[*]} " == *" $component "* ]] && labels+="${labels:+|}$component"
    done

    results_begin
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
    lint_step "lint (changed files)" "$changed"
    results_report
}

# The sanitized runs of the selected components: the suite under ASan/UBSan, and the concurrency tests
# under TSan where the lights module is among them.
check_sanitized() {
    local labels=$1 built
    quiet_build sanitize build sanitize
    built=$?
    if [ "$built" -eq 0 ]; then
        SUITE_SELECTION=(--label-regex "^($labels)\$")
        sanitized_suite
        SUITE_SELECTION=()
    else
        record_failed "sanitized suite" "its build failed, so no test ran"
    fi
    if [[ "|$labels|" == *"|ledmod|"* ]]; then
        quiet_build tsan build tsan
        built=$?
        if [ "$built" -eq 0 ]; then tsan_suite; else record_failed "tsan suite" "its build failed"; fi
    else
        record_skipped "tsan suite" "only the lights module has concurrency tests"
    fi
}
