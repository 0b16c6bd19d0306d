# The inner loop: builds natively what changed and runs only the tests of the components named, by the
# ctest label every test carries (its component's folder name).
# Needs: builds.sh and packages.sh sourced; a native build is made if there is none.

COMPONENTS=(ledmod blitmod agent service platform shell)

# check COMPONENT...
check() {
    [ $# -gt 0 ] || { echo "usage: ./dev.sh check COMPONENT... (${COMPONENTS[*]})" >&2; return 2; }
    local component known labels=""
    for component in "$@"; do
        known=0
        for c in "${COMPONENTS[@]}"; do [ "$c" = "$component" ] && known=1; done
        if [ "$known" = 0 ]; then
            echo "unknown component '$component': one of ${COMPONENTS[*]}" >&2
            return 2
        fi
        labels+="${labels:+|}$component"
    done
    native >/dev/null
    ctest --preset native --label-regex "^($labels)\$"
}
