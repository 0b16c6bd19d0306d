# shellcheck shell=bash
# shellcheck disable=SC2034  # LAUNCHER is read by its callers
# Finds how a sanitizer build's programs can start on this kernel. Sanitizer runtimes expect the
# address-space layout of the kernels of their day: where a kernel randomises more (vm.mmap_rnd_bits
# above 28), they can stop at start-up or hang.
# Needs: setarch (util-linux), timeout (coreutils).

LAUNCHER=()

# choose_launcher BUILD_NAME COMMAND...: starts the command as a probe. Where it cannot start as it is
# but can without address-space randomisation, LAUNCHER becomes the prefix that starts the build's
# programs that way; otherwise it is empty (a program that fails both ways then reports its own failure).
choose_launcher() {
    local name=$1
    shift
    LAUNCHER=()
    timeout 120 "$@" >/dev/null 2>&1 && return 0
    if timeout 120 setarch "$(uname -m)" -R "$@" >/dev/null 2>&1; then
        echo "== $name: its programs cannot start under this kernel's address-space randomisation; run without it"
        LAUNCHER=(setarch "$(uname -m)" -R)
    fi
    return 0
}
