#!/usr/bin/env bash
# Development entry point: installs what this machine lacks, builds, and runs the tour or the tests.
#   ./dev.sh demo    native build installed into build/stage, then the tour of the installed components
#                    on the simulated platform
#   ./dev.sh test    native and armhf builds, every test of both (armhf under qemu-user), both
#                    installs checked as the phone takes them, then the native suite under ASan/UBSan,
#                    the lights concurrency test under TSan, and 10 seconds of every fuzz target on the
#                    64-bit and on the 32-bit (i386) ABI
#   ./dev.sh build   native and armhf builds only
#   ./dev.sh bench   native build, then the blit module's benchmarks (never run by the tests); then the
#                    armhf build and its exact instruction counts under qemu; then the deliverables'
#                    stripped sizes on both ABIs
#   ./dev.sh fuzz [SECONDS]   every libFuzzer target, 64- and 32-bit, for SECONDS each (default 60)
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
SYSROOT=$ROOT/.cache/sysroot-armhf
SYSROOT_I386=$ROOT/.cache/sysroot-i386
# The native build installed as an integrator would: the platform stand-ins as an SDK, and the
# deliverables in a staging root (DESTDIR) under the phone's /system.
STAGE_SDK=$ROOT/build/stage/sdk
STAGE_PHONE=$ROOT/build/stage/phone
# Only for the armhf instruction counts: the C library and Debian's libyuv as shipped, to run against.
SYSROOT_BENCH=$ROOT/.cache/sysroot-armhf-bench
SYSROOT_BENCH_PACKAGES=libc6,libstdc++6,libyuv0

NATIVE_PACKAGES=(build-essential cmake pkg-config binutils libgtest-dev libdbus-1-dev dbus-daemon
    libbenchmark-dev libyuv-dev valgrind)
CROSS_PACKAGES=(crossbuild-essential-armhf qemu-user mmdebstrap)
FUZZ_PACKAGES=(clang libclang-rt-14-dev mmdebstrap qemu-user)
FUZZ_TARGETS=(call_arguments agent_command_line agent_handlers stretch yuv manager_answers)
SYSROOT_PACKAGES=libc6-dev,libdbus-1-dev,libstdc++-12-dev,libgtest-dev
# The 32-bit ABI the fuzzers also run on, natively and at full speed.
SYSROOT_I386_PACKAGES=libc6-dev,libstdc++-12-dev,libgcc-12-dev,libdbus-1-dev,libgtest-dev
# Where the kernel runs no i386 programs and Debian 12's qemu-i386 maps into the sanitizer's shadow.
QEMU_I386_NEWER=$ROOT/.cache/qemu-i386-trixie/qemu-i386

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        echo "dev.sh must install packages: run it as root, or install sudo" >&2
        exit 1
    fi
}

install_missing() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "== installing: ${missing[*]}"
    # A broken secondary index must not stop the install of what the main one has.
    as_root apt-get update || echo "apt-get update reported a problem; going on with the lists it has"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# The mirror comes from this machine's own apt sources, never from the repository.
apt_mirror() {
    local mirror=""
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
    fi
    if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
        mirror=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
    fi
    [ -n "$mirror" ] || { echo "no Debian mirror found in the apt sources" >&2; exit 1; }
    echo "$mirror"
}

# Library symlinks in the packages are absolute (/lib/...); inside a sysroot they must point into it.
relink_sysroot() {
    local sysroot=$1
    find "$sysroot/usr/lib" -type l -lname '/*' | while read -r link; do
        local target=$sysroot$(readlink "$link")
        if [ -e "$target" ]; then ln -sfr "$target" "$link"; fi
    done
}

# make_sysroot ARCH DIR PACKAGES: a self-contained Debian sysroot, made once.
make_sysroot() {
    local arch=$1 sysroot=$2 packages=$3
    [ -f "$sysroot/.complete" ] && return 0
    echo "== making the $arch sysroot in $sysroot"
    rm -rf "$sysroot"
    mkdir -p "$(dirname "$sysroot")"
    mmdebstrap --quiet --arch="$arch" --variant=extract --include="$packages" \
        bookworm "$sysroot" "deb $(apt_mirror) bookworm main"
    relink_sysroot "$sysroot"
    touch "$sysroot/.complete"
}

build() {
    local preset=$1
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
}

native() {
    install_missing "${NATIVE_PACKAGES[@]}"
    build native
}

armhf() {
    install_missing "${CROSS_PACKAGES[@]}"
    make_sysroot armhf "$SYSROOT" "$SYSROOT_PACKAGES"
    build armhf
}

# Sanitizer runtimes expect the address-space layout of the kernels of their day: where a kernel
# randomises more (vm.mmap_rnd_bits above 28), they can stop at start-up or hang. Starts one program of a
# build (the command given) as a probe. Where it cannot start as it is but can without address-space
# randomisation, the build's programs run that way: LAUNCHER is the prefix that starts them. A program
# that fails both ways is run as it is, so that it reports its own failure.
#   choose_launcher BUILD_NAME COMMAND...
choose_launcher() {
    local name=$1
    shift
    LAUNCHER=()
    timeout 120 "$@" >/dev/null 2>&1 && return 0
    if timeout 120 setarch "$(uname -m)" -R "$@" >/dev/null 2>&1; then
        echo "== $name: its programs cannot start under this kernel's address-space randomisation; run without it"
        LAUNCHER=(setarch "$(uname -m)" -R)
    fi
}

# Debian 13's qemu-user (10.0) lays a 32-bit guest out as the kernel would, above the sanitizer's
# shadow; its static build runs on Debian 12. Taken from the machine's mirror once, only where needed.
fetch_newer_qemu_i386() {
    [ -x "$QEMU_I386_NEWER" ] && return 0
    local work
    work=$(mktemp -d "$ROOT/.cache/qemu-trixie.XXXXXX")
    echo "== fetching qemu-i386 from Debian 13's qemu-user-static"
    if mmdebstrap --quiet --variant=extract --include=qemu-user-static trixie "$work" \
            "deb $(apt_mirror) trixie main" && [ -x "$work/usr/bin/qemu-i386" ]; then
        mkdir -p "$(dirname "$QEMU_I386_NEWER")"
        mv "$work/usr/bin/qemu-i386" "$QEMU_I386_NEWER"
    else
        echo "   the mirror did not give it"
    fi
    rm -rf "$work"
    [ -x "$QEMU_I386_NEWER" ]
}

# How the 32-bit fuzz targets run on this machine, decided once: natively where the kernel runs i386
# programs (unless ORVANE_I386_EMULATED=1), otherwise through the first emulator whose layout leaves the
# sanitizer's shadow free (shadow_layout_probe). I386_RUNNER is the command that starts one; I386_SKIPPED
# the reason when nothing sound exists.
I386_DECIDED=0
I386_RUNNER=()
I386_EMULATED=0
I386_SKIPPED=""
choose_i386_runner() {
    [ "$I386_DECIDED" = 1 ] && return 0
    I386_DECIDED=1
    local probe=$ROOT/build-fuzz-i386/fuzz/shadow_layout_probe
    if [ "${ORVANE_I386_EMULATED:-0}" = 1 ]; then
        echo "== 32-bit fuzz targets: emulated, as ORVANE_I386_EMULATED=1 asks"
    elif "$SYSROOT_I386/lib/i386-linux-gnu/ld-linux.so.2" --version >/dev/null 2>&1; then
        choose_launcher build-fuzz-i386 "$probe"
        I386_RUNNER=("${LAUNCHER[@]}")
        echo "== 32-bit fuzz targets: run natively (this kernel runs i386 programs)"
        return 0
    else
        echo "== 32-bit fuzz targets: this kernel runs no i386 programs; they run emulated"
    fi
    I386_EMULATED=1
    local emulator layout
    layout=$(mktemp)
    for emulator in qemu-i386 "$QEMU_I386_NEWER"; do
        if [ "$emulator" = "$QEMU_I386_NEWER" ]; then fetch_newer_qemu_i386 || continue; fi
        if ASAN_OPTIONS=detect_leaks=0 timeout 120 "$emulator" "$probe" >"$layout" 2>&1; then
            I386_RUNNER=("$emulator")
            echo "   by $emulator ($("$emulator" --version | head -n 1))"
            rm -f "$layout"
            return 0
        fi
        echo "   not by $emulator ($("$emulator" --version | head -n 1)): it maps into the sanitizer's shadow"
        sed 's/^/     /' "$layout"
    done
    rm -f "$layout"
    I386_SKIPPED="no emulator here keeps the 32-bit sanitizer's shadow free of the program's mappings"
}

# Runs every fuzz target for the given seconds, on the 64-bit ABI and on the 32-bit i386 one, each on a
# working corpus of its own seeded from the repository's (whose inputs, every fault found so far among
# them, are replayed first); ends with a failure if any of them found something.
fuzz() {
    local seconds=$1 failed=0
    install_missing "${FUZZ_PACKAGES[@]}"
    make_sysroot i386 "$SYSROOT_I386" "$SYSROOT_I386_PACKAGES"
    build fuzz
    build fuzz-i386
    for build_dir in build-fuzz build-fuzz-i386; do
        local runner=() asan_options=""
        if [ "$build_dir" = build-fuzz ]; then
            choose_launcher build-fuzz "$ROOT/build-fuzz/fuzz/${FUZZ_TARGETS[0]}_fuzz" -runs=0
            runner=("${LAUNCHER[@]}")
        else
            choose_i386_runner
            if [ -n "$I386_SKIPPED" ]; then
                echo "== skipped: the 32-bit fuzz targets: $I386_SKIPPED"
                continue
            fi
            runner=("${I386_RUNNER[@]}")
            # LeakSanitizer stops the world with ptrace, which qemu-user does not give a guest: the leak
            # check would hang. Leaks are still looked for by the 64-bit runs.
            [ "$I386_EMULATED" = 1 ] && asan_options=detect_leaks=0
        fi
        for target in "${FUZZ_TARGETS[@]}"; do
            local work=$ROOT/$build_dir/work/$target
            mkdir -p "$work"
            echo "== fuzzing $target ($build_dir) for ${seconds}s"
            if ! (cd "$work" && ASAN_OPTIONS=$asan_options "${runner[@]}" "$ROOT/$build_dir/fuzz/${target}_fuzz" \
                    -max_total_time="$seconds" -close_fd_mask=3 -print_final_stats=1 \
                    "$work" "$ROOT/fuzz/corpus/$target" >"$work.log" 2>&1); then
                failed=1
                tail -n 40 "$work.log"
            fi
            # Its final statistics; a run that ends without them did not fuzz for its time.
            if grep -E '^#[0-9]+[[:space:]]+DONE' "$work.log"; then
                echo "   $(sed -n 's/^stat::\([a-z_]*\): *\([0-9]*\)$/\1=\2/p' "$work.log" | tr '\n' ' ')"
            else
                failed=1
                echo "   $target ($build_dir) ended before its time, without its final statistics"
            fi
        done
    done
    return $failed
}

stage_native() {
    rm -rf "$STAGE_SDK" "$STAGE_PHONE"
    cmake --install "$ROOT/build" --component sdk --prefix "$STAGE_SDK" >/dev/null
    DESTDIR="$STAGE_PHONE" cmake --install "$ROOT/build" --component runtime --prefix /system --strip >/dev/null
}

# Both installs checked from their ELF files and run with nothing but the SDK and the C library: the
# native build's, and the phone's view of the armhf build (its stand-ins installed as an SDK, the product
# alone built against that SDK in a fresh folder, no tests, no stand-ins, run under qemu). Then the phone's
# build is made a second time from a copy of the tree elsewhere and compared byte for byte.
install_checks() {
    stage_native
    packaging/check_phone_install.sh native "$ROOT/build" "$STAGE_SDK" / default \
        "$ROOT/build/platform/bin/hw_open" "$ROOT/build/platform/bin/servicemanager"

    local stage=$ROOT/build-phone/stage board=default
    rm -rf "$ROOT/build-phone"
    echo "== phone install: product alone against the armhf SDK"
    cmake --install "$ROOT/build-armhf" --component sdk --prefix "$stage/sdk" >/dev/null
    export ORVANE_ARMHF_SYSROOT=$SYSROOT
    packaging/product_build.sh "$ROOT" "$ROOT/build-phone/product" "$stage/sdk" "$board"
    packaging/check_phone_install.sh armhf "$ROOT/build-phone/product" "$stage/sdk" "$SYSROOT" "$board" \
        "$ROOT/build-armhf/platform/bin/hw_open" "$ROOT/build/platform/bin/servicemanager"
    echo "== phone install: the same product built again from a copy of the tree elsewhere"
    packaging/check_reproducible.sh "$ROOT/build-phone/product" "$stage/sdk" "$board"
}

# The sanitized suite looks for leaks too, unless LeakSanitizer cannot run here: it stops the world with
# ptrace, which some kernels and containers refuse. Then the leak checks are skipped, and it is said.
sanitize_tests() {
    local probe=("$ROOT/build-sanitize/ledmod/ledmod_tests" --gtest_list_tests)
    choose_launcher build-sanitize env ASAN_OPTIONS=detect_leaks=0 "${probe[@]}"
    local launcher=("${LAUNCHER[@]}")
    if ! ASAN_OPTIONS=detect_leaks=1 timeout 120 "${launcher[@]}" "${probe[@]}" >/dev/null 2>&1; then
        echo "== skipped: the sanitized suite's leak checks: LeakSanitizer cannot run here (is ptrace refused?)"
        export ORVANE_ASAN_OPTIONS=detect_leaks=0
    fi
    run_tests sanitize "${launcher[@]}"
}

PASSED=0
FAILED=0

# Runs one suite (through the launcher given after the preset, if any) and adds its counts to the
# totals the test command reports at its end.
run_tests() {
    local preset=$1 log
    shift
    log=$(mktemp)
    echo "== tests: $preset"
    local status=0
    "$@" ctest --preset "$preset" 2>&1 | tee "$log" || status=$?
    local summary
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
    rm -f "$log"
    if [ -n "$summary" ]; then
        local failed total
        failed=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
        total=$(echo "$summary" | sed -E 's/.* tests failed out of ([0-9]+).*/\1/')
        PASSED=$((PASSED + total - failed))
        FAILED=$((FAILED + failed))
    fi
    return $status
}

case "${1:-}" in
    demo)
        native
        stage_native
        tour/run.sh "$ROOT/build" "$STAGE_SDK" "$STAGE_PHONE/system"
        ;;
    test)
        native
        armhf
        run_tests native
        run_tests armhf
        install_checks
        # The whole native suite again, child processes included, under AddressSanitizer and
        # UndefinedBehaviorSanitizer; the lights concurrency test under ThreadSanitizer.
        build sanitize
        sanitize_tests
        build tsan
        choose_launcher build-tsan "$ROOT/build-tsan/ledmod/ledmod_tests" --gtest_list_tests
        run_tests tsan "${LAUNCHER[@]}"
        fuzz 10
        echo "suites: $PASSED passed, $FAILED failed"
        ;;
    build)
        native
        armhf
        ;;
    fuzz)
        native
        fuzz "${2:-60}"
        ;;
    bench)
        native
        LD_LIBRARY_PATH="$ROOT/build/platform" "$ROOT/build/bench/blit_bench" "$ROOT/build/lib/blitmod.so" "${@:2}"
        armhf
        make_sysroot armhf "$SYSROOT_BENCH" "$SYSROOT_BENCH_PACKAGES"
        bench/count_armhf.sh "$ROOT/build-armhf" "$SYSROOT_BENCH"
        packaging/deliverable_sizes.sh armhf="$ROOT/build-armhf" "$(uname -m)=$ROOT/build"
        ;;
    *)
        echo "usage: ./dev.sh demo|test|build|bench|fuzz [SECONDS]" >&2
        exit 2
        ;;
esac
