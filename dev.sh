#!/usr/bin/env bash
# The settings below are read by the scripts in dev/, which it sources: to shellcheck they look unused.
# shellcheck disable=SC2034
# Development entry point: installs what this machine lacks, builds, and runs the tour or the tests.
#   ./dev.sh demo    native build installed into build/stage, then the tour of the installed components
#                    on the simulated platform
#   ./dev.sh test    native and armhf builds, every test of both (armhf under qemu-user), the product
#                    cross-built for arm64 with its blit conversion tests under qemu, both installs
#                    checked as the phone takes them and the phone's build reproduced, the native suite
#                    under ASan/UBSan, the lights concurrency tests under TSan, 10 seconds of every
#                    fuzz target on the 64-bit and the 32-bit ABI, the lint, and a check that nothing
#                    was left behind; every stage runs, announced with its place in the whole, and a
#                    table of them with their times ends the run
#   ./dev.sh check [--native] [--sanitize] [COMPONENT...]   builds natively and for armhf, runs only
#                    those components' tests (ledmod, blitmod, agent, service, platform, shell, dev) on
#                    both, the tour or the fuzz targets where named (tour, fuzz), or, with none named,
#                    those the working tree's change touches; then the lint of the changed files.
#                    --native: the native half only; --sanitize: the ASan/UBSan and TSan runs too
#   ./dev.sh lint    shellcheck, clang-format and clang-tidy over the whole tree
#   ./dev.sh coverage   a coverage build of the native suite: lines and branches per product file, and
#                    an HTML report with every line marked (a map, never part of the test command)
#   ./dev.sh shell   native build installed as for the demo, then a shell on the simulated platform where
#                    the installed agent, service and both modules can be driven by hand
#   ./dev.sh build   native and armhf builds only
#   ./dev.sh bench   native build, then the blit module's benchmarks (never run by the tests); then the
#                    armhf build and its exact instruction counts under qemu; then the deliverables'
#                    stripped sizes on both ABIs
#   ./dev.sh fuzz [SECONDS]   every libFuzzer target, 64- and 32-bit, for SECONDS each (default 60)
# Stopped by Ctrl-C, TERM or HUP, every command but shell ends everything it started, says so and ends by
# the same signal; test, check, lint and fuzz also print what ran so far. Each job lives in a script of its
# own in dev/ (dev/stages.sh says how a stage runs and how a stop ends it).
set -euo pipefail
# Started again by itself (dev/stages.sh, run_begin): the run's scratch folder, named, is made first of
# all, after its removal is promised, so that a stop at any moment leaves nothing behind.
if [ -n "${ORVANE_DEV_SCRATCH:-}" ] && [ "${ORVANE_DEV_PID:-}" = "$$" ]; then
    trap 'rm -rf "$ORVANE_DEV_SCRATCH"' EXIT
    if ! mkdir -m 700 "$ORVANE_DEV_SCRATCH"; then
        trap - EXIT  # another's, made since it was named
        echo "dev.sh: $ORVANE_DEV_SCRATCH appeared before this run could make it: run it again" >&2
        exit 1
    fi
fi
cd "$(dirname "$0")"
ROOT=$PWD
# Where HOME is unset (a service, a CI runner's bare environment), the account's own home folder.
if [ -z "${HOME:-}" ]; then
    HOME=$(getent passwd "$(id -u)" | cut -d: -f6)
    [ -n "$HOME" ] || { echo "dev.sh: HOME is unset and this account has no home folder: set HOME" >&2; exit 2; }
    export HOME
fi
# What the project fetches (sysroots, a newer qemu-i386) is kept once per machine, in the user's cache
# folder, where every clone finds it; the clone's .cache/ links to it.
MACHINE_CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/orvane
# The compiler cache (ccache's own folder in the user's cache folder) serves every clone: paths inside a
# clone are hashed as relative ones, and the builds map them away from what they write.
export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=true
SYSROOT=$ROOT/.cache/sysroot-armhf
SYSROOT_I386=$ROOT/.cache/sysroot-i386
SYSROOT_ARM64=$ROOT/.cache/sysroot-arm64
# Only for the armhf instruction counts: the C library and Debian's libyuv as shipped, to run against.
SYSROOT_BENCH=$ROOT/.cache/sysroot-armhf-bench
SYSROOT_BENCH_PACKAGES=libc6,libstdc++6,libyuv0
STAGE_SDK=$ROOT/build/stage/sdk
STAGE_PHONE=$ROOT/build/stage/phone
# Where the kernel runs no i386 programs and Debian 12's qemu-i386 maps into the sanitizer's shadow.
QEMU_I386_NEWER=$MACHINE_CACHE/qemu-i386-trixie/qemu-i386

# The deliverables, each a folder of its own (with its tests in FOLDER/tests): the one list of them.
DELIVERABLES=(ledmod blitmod agent service)

NATIVE_PACKAGES=(build-essential cmake pkg-config binutils file libgtest-dev libdbus-1-dev dbus-daemon libpng-dev
    libbenchmark-dev libyuv-dev valgrind procps git python3-cram systemd libglib2.0-bin ccache)
CROSS_PACKAGES=(crossbuild-essential-armhf qemu-user mmdebstrap)
ARM64_PACKAGES=(g++-aarch64-linux-gnu qemu-user mmdebstrap)
FUZZ_PACKAGES=(clang libclang-rt-14-dev mmdebstrap qemu-user)
LINT_PACKAGES=(shellcheck clang-format clang-tidy)
COVERAGE_PACKAGES=(gcovr)
SYSROOT_PACKAGES=libc6-dev,libdbus-1-dev,libstdc++-12-dev,libgtest-dev
SYSROOT_I386_PACKAGES=libc6-dev,libstdc++-12-dev,libgcc-12-dev,libdbus-1-dev,libgtest-dev
SYSROOT_ARM64_PACKAGES=libc6-dev,libstdc++-12-dev,libgcc-12-dev,libdbus-1-dev,libgtest-dev

# The jobs behind the commands, one script each in dev/, read in this order (a file that is not named
# here is not part of dev.sh).
DEV_PARTS=(builds check coverage fuzz i386_runner install_checks launcher leftovers lint packages results
    sanitizers shell stages sysroots test_all)
for part in "${DEV_PARTS[@]}"; do
    # shellcheck source=/dev/null
    source "$ROOT/dev/$part.sh"
done
run_begin "$@"

# The tour of the installed components on the simulated platform.
tour_of_install() {
    native
    stage_native
    tour/run.sh "$ROOT/build" "$STAGE_SDK" "$STAGE_PHONE/system"
}

bench_all() {
    native
    LD_LIBRARY_PATH="$ROOT/build/platform" "$ROOT/build/bench/blit_bench" "$ROOT/build/lib/blitmod.so" "$@"
    armhf
    make_sysroot armhf "$SYSROOT_BENCH" "$SYSROOT_BENCH_PACKAGES"
    bench/count_armhf.sh "$ROOT/build-armhf" "$SYSROOT_BENCH"
    packaging/deliverable_sizes.sh armhf="$ROOT/build-armhf" "$(uname -m)=$ROOT/build"
}

# The commands: one function each, below the usage that names them.
USAGE="usage: ./dev.sh demo|test|check [--native] [--sanitize] [COMPONENT...]|lint|coverage|shell|build|bench|fuzz [SECONDS]"
# The demo's stages, announced and tabled as the test command's are.
command_demo() {
    set +e  # a stage that fails is recorded; results_report gives the status
    results_begin
    stages_begin 3
    stage
    item "build: native" native
    local built=$?
    stage
    if [ "$built" -eq 0 ]; then item "install: staged" stage_native; else item_not_run "install: staged" failed "the build failed"; fi
    local installed=$?
    stage
    if [ "$built" -eq 0 ] && [ "$installed" -eq 0 ]; then
        item "tour of the simulated platform" tour/run.sh "$ROOT/build" "$STAGE_SDK" "$STAGE_PHONE/system"
    else
        item_not_run "tour of the simulated platform" failed "the build or the install failed"
    fi
    results_report
}
command_test() { test_all; }
command_check() { check "$@"; }
command_coverage() { job coverage_report; }
command_bench() { job bench_all "$@"; }
command_build() {
    job native
    job armhf
}
command_lint() {
    set +e  # every part runs whatever another gave; results_report gives the status
    results_begin
    stages_begin 1
    stage
    lint_step lint tree
    results_report
}
command_fuzz() {
    set +e  # every run goes on whatever another gave; results_report gives the status
    results_begin
    stages_begin 2
    stage
    item "build: native" native
    stage
    fuzz_stage "${1:-60}"
    results_report
}
# The shell keeps Ctrl-C for its own prompt, and needs the terminal as a job cannot have it.
command_shell() { shell_session; }

command=${1:-}
if [ -z "$command" ] || ! declare -F "command_$command" >/dev/null; then
    echo "$USAGE" >&2
    exit 2
fi
[ "$command" = shell ] || stages_install_stop
"command_$command" "${@:2}"
