# shellcheck shell=bash
# The lint: shellcheck over the shell scripts, clang-format (the checked-in .clang-format) over the C++
# files, and clang-tidy (the checked-in .clang-tidy) over the product code and the platform libraries'
# stand-ins, through the native build's compile commands. Each of the three is one item of the results.
#   lint_step NAME FILES   the files of each kind among FILES (one path a line, from the top of the tree)
# Needs: packages.sh and results.sh sourced; NATIVE_PACKAGES and LINT_PACKAGES set by dev.sh.

# Every file of the tree, tracked or new (ignored ones aside), relative to the root.
tree_files() {
    git -C "$ROOT" ls-files --cached --others --exclude-standard | sort -u
}

is_shell_script() {
    case $1 in
        *.sh) return 0 ;;
        *.cpp | *.h | *.md | *.txt | *.json | *.cmake | *.png | *.conf) return 1 ;;
    esac
    [ -f "$ROOT/$1" ] && head -n 1 "$ROOT/$1" | grep -qE '^#!.*(bash|/sh)'
}

# Where clang-tidy looks: code that goes onto the phone (the deliverables, and the stand-ins of the
# platform's libraries that they link), not the tests or the development tools; and of that, what the
# native build compiles (the rows of other CPUs have no compile command here).
is_tidy_source() {
    case $1 in
        agent/tests/* | blitmod/tests/* | service/tests/* | ledmod/tests/*) return 1 ;;
        agent/*.cpp | blitmod/*.cpp | service/*.cpp | ledmod/*.cpp) ;;
        platform/log/*.cpp | platform/memalloc/*.cpp | platform/binder/*.cpp | platform/utils/*.cpp) ;;
        *) return 1 ;;
    esac
    grep -qF "\"file\": \"$ROOT/$1\"" "$ROOT/build/compile_commands.json"
}

# lint_step NAME FILES
lint_step() {
    local name=$1 files=$2 file scripts=() sources=() tidy=() configured=0
    install_missing "${NATIVE_PACKAGES[@]}" "${LINT_PACKAGES[@]}" >/dev/null
    # Configured again each time, so that a file added since has its compile command.
    cmake --preset native >/dev/null || configured=$?
    while read -r file; do
        [ -n "$file" ] && [ -f "$ROOT/$file" ] || continue
        if is_shell_script "$file"; then scripts+=("$file"); fi
        case $file in *.cpp | *.h) sources+=("$file") ;; esac
        if is_tidy_source "$file"; then tidy+=("$file"); fi
    done <<<"$files"

    lint_one "$name: shellcheck" "${#scripts[@]}" shellcheck_files "${scripts[@]}"
    lint_one "$name: clang-format" "${#sources[@]}" format_check_files "${sources[@]}"
    if [ "$configured" -eq 0 ]; then
        lint_one "$name: clang-tidy" "${#tidy[@]}" tidy_files "${tidy[@]}"
    else
        record_failed "$name: clang-tidy" "the native build, whose compile commands it reads, did not configure"
    fi
}

# lint_one NAME COUNT FUNCTION FILE...: one item, passed when the function finds nothing.
lint_one() {
    local name=$1 count=$2 function=$3 status
    shift 3
    if [ "$count" -eq 0 ]; then
        record_passed "$name" "no file of its kind"
        return 0
    fi
    echo "== $name: $count files"
    attempt "$function" "$@"
    status=$?
    if [ "$status" -eq 0 ]; then record_passed "$name" "$count files"; else record_failed "$name" "findings above"; fi
}

shellcheck_files() {
    (cd "$ROOT" && shellcheck --severity=warning --external-sources "$@")
}

format_check_files() {
    (cd "$ROOT" && clang-format --dry-run --Werror "$@")
}

# clang-tidy reads the native build's compile commands; the files run four at a time on each core.
tidy_files() {
    local out status
    out=$(mktemp -p "$DEV_SCRATCH")
    printf '%s\n' "$@" | (cd "$ROOT" && xargs -P 2 -n 4 clang-tidy -p build --quiet --warnings-as-errors='*') >"$out" 2>&1
    status=$?
    grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter' "$out" ||
        true  # nothing to show
    rm -f "$out"
    return "$status"
}
