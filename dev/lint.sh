# shellcheck shell=bash
# The lint: shellcheck over the shell scripts, clang-format (the checked-in .clang-format) over the C++
# files, and clang-tidy (the checked-in .clang-tidy) over the product code and the platform libraries'
# stand-ins, through the native build's compile commands. Each of the three is one item of the results.
#   lint_step NAME tree            every file of the tree: a kind with no file there is a failure
#   lint_step NAME files FILES     the files of each kind among FILES (one path a line, from the top of
#                                  the tree): a kind with none is skipped, never counted as passed
# Needs: packages.sh, stages.sh and results.sh sourced; NATIVE_PACKAGES and LINT_PACKAGES set by dev.sh.

# Whether git can read this tree as a repository of its own: not in a source drop without .git, not
# where git refuses a repository owned by another user, not inside someone else's repository.
git_sees_tree() {
    local top
    top=$(git -C "$ROOT" rev-parse --show-toplevel 2>/dev/null) || return 1
    [ "$top" -ef "$ROOT" ] && git -C "$ROOT" ls-files --error-unmatch dev.sh >/dev/null 2>&1
}

# Every file of the tree, tracked or new (ignored ones aside), relative to the root. Without a repository
# git can read: every file but those of the folders git would ignore (.git, the builds, the cache).
tree_files() {
    if git_sees_tree; then
        git -C "$ROOT" ls-files --cached --others --exclude-standard | sort -u
    else
        (cd "$ROOT" && find . \( -name .git -o -path ./build -o -path './build-*' -o -path ./.cache \) -prune \
            -o -type f -print | sed 's|^\./||' | sort)
    fi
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
    local deliverable phone=0
    for deliverable in "${DELIVERABLES[@]}"; do
        case $1 in
            "$deliverable"/tests/*) return 1 ;;
            "$deliverable"/*.cpp) phone=1 ;;
        esac
    done
    case $1 in
        platform/log/*.cpp | platform/memalloc/*.cpp | platform/binder/*.cpp | platform/utils/*.cpp) phone=1 ;;
    esac
    [ "$phone" = 1 ] && grep -qF "\"file\": \"$ROOT/$1\"" "$ROOT/build/compile_commands.json"
}

lint_install() {
    install_missing git "${NATIVE_PACKAGES[@]}" "${LINT_PACKAGES[@]}" >/dev/null
}

lint_prepare() {
    lint_install
    # Configured again each time, so that a file added since has its compile command.
    cmake --preset native >/dev/null
}

# lint_step NAME tree | lint_step NAME files FILES
lint_step() {
    local name=$1 mode=$2 files=${3:-} configured
    item "$name: preparing" lint_prepare
    configured=$?
    lint_tools "$name" "$mode" "$files" "$configured"
}

# lint_tools NAME MODE FILES CONFIGURED: the three tools, an item each, once the tools are installed;
# CONFIGURED is 0 where the native build's compile commands, which clang-tidy reads, are up to date.
lint_tools() {
    local name=$1 mode=$2 files file scripts=() sources=() tidy=() configured=$4
    if [ "$mode" = tree ]; then files=$(tree_files); else files=$3; fi
    while read -r file; do
        [ -n "$file" ] && [ -f "$ROOT/$file" ] || continue
        if is_shell_script "$file"; then scripts+=("$file"); fi
        case $file in *.cpp | *.h) sources+=("$file") ;; esac
        if is_tidy_source "$file"; then tidy+=("$file"); fi
    done <<<"$files"

    lint_one "$name: shellcheck" "$mode" "${#scripts[@]}" shellcheck_files "${scripts[@]}"
    lint_one "$name: clang-format" "$mode" "${#sources[@]}" format_check_files "${sources[@]}"
    if [ "$configured" -eq 0 ]; then
        lint_one "$name: clang-tidy" "$mode" "${#tidy[@]}" tidy_files "${tidy[@]}"
    else
        item_not_run "$name: clang-tidy" failed \
            "the tools' install, or the native configure or build whose compile commands it reads, failed"
    fi
}

# lint_one NAME MODE COUNT FUNCTION FILE...: one item, passed when the function finds nothing. Over the
# whole tree, finding no file of its kind means the list of files is wrong: a failure.
lint_one() {
    local name=$1 mode=$2 count=$3
    shift 3
    local tool=${name##*: }  # the item is named after its tool
    if ! command -v "$tool" >/dev/null; then
        item_not_run "$name" failed "$tool is not installed, and installing it failed"
    elif [ "$count" -eq 0 ] && [ "$mode" = tree ]; then
        item_not_run "$name" failed "no file of its kind found in the tree"
    elif [ "$count" -eq 0 ]; then
        item_not_run "$name" skipped "no file of its kind among those given"
    else
        item "$name" lint_files "$name" "$count" "$@"
    fi
}

# lint_files NAME COUNT FUNCTION FILE...
lint_files() {
    local name=$1 count=$2 function=$3
    shift 3
    echo "   $count files"
    if "$function" "$@"; then record_passed "$name" "$count files"; else record_failed "$name" "findings above"; fi
}

shellcheck_files() {
    (cd "$ROOT" && shellcheck --severity=warning --external-sources "$@")
}

format_check_files() {
    (cd "$ROOT" && clang-format --dry-run --Werror "$@")
}

# clang-tidy reads the native build's compile commands; two processes at once, four files each.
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
