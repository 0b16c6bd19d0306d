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
#                    armhf build and its exact instruction counts under qemu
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
FUZZ_PACKAGES=(clang libclang-rt-14-dev mmdebstrap)
FUZZ_TARGETS=(call_arguments agent_command_line agent_handlers stretch yuv manager_answers)
SYSROOT_PACKAGES=libc6-dev,libdbus-1-dev,libstdc++-12-dev,libgtest-dev
# The 32-bit ABI the fuzzers also run on, natively and at full speed.
SYSROOT_I386_PACKAGES=libc6-dev,libstdc++-12-dev,libgcc-12-dev,libdbus-1-dev,libgtest-dev

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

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

# Runs every fuzz target for the given seconds, on the 64-bit ABI and on the 32-bit i386 one, each on a
# working corpus of its own seeded from the repository's; ends with a failure if any of them found something.
fuzz() {
    local seconds=$1 failed=0
    install_missing "${FUZZ_PACKAGES[@]}"
    make_sysroot i386 "$SYSROOT_I386" "$SYSROOT_I386_PACKAGES"
    build fuzz
    build fuzz-i386
    for build_dir in build-fuzz build-fuzz-i386; do
        for target in "${FUZZ_TARGETS[@]}"; do
            local work=$ROOT/$build_dir/work/$target
            mkdir -p "$work"
            echo "== fuzzing $target ($build_dir) for ${seconds}s"
            if ! (cd "$work" && "$ROOT/$build_dir/fuzz/${target}_fuzz" -max_total_time="$seconds" -close_fd_mask=3 \
                    -print_final_stats=1 "$work" "$ROOT/fuzz/corpus/$target" >"$work.log" 2>&1); then
                failed=1
                tail -n 40 "$work.log"
            fi
            grep -E '^#[0-9]+[[:space:]]+DONE' "$work.log" || true
        done
    done
    return $failed
}

stage_native() {
    rm -rf "$STAGE_SDK" "$STAGE_PHONE"
    cmake --install "$ROOT/build" --component sdk --prefix "$STAGE_SDK" >/dev/null
    DESTDIR="$STAGE_PHONE" cmake --install "$ROOT/build" --component runtime --prefix /system >/dev/null
}

# Both installs checked file by file and run with nothing but the SDK and the C library: the native
# build's, and the phone's view of the armhf build (its stand-ins installed as an SDK, the product alone
# configured against that SDK in a fresh folder, no tests, no stand-ins, and its runtime installed into
# a staging root, run under qemu).
install_checks() {
    stage_native
    packaging/check_phone_install.sh native "$STAGE_PHONE/system" "$STAGE_SDK" / default \
        "$ROOT/build/platform/bin/hw_open" "$ROOT/build/platform/bin/servicemanager"

    local stage=$ROOT/build-phone/stage board=default
    rm -rf "$ROOT/build-phone"
    echo "== phone install: product alone against the armhf SDK"
    cmake --install "$ROOT/build-armhf" --component sdk --prefix "$stage/sdk" >/dev/null
    cmake -S "$ROOT" -B "$ROOT/build-phone/product" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/armhf-toolchain.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DORVANE_PLATFORM_SDK="$stage/sdk" \
        -DORVANE_BOARD="$board" >/dev/null
    cmake --build "$ROOT/build-phone/product" -j2 >/dev/null
    DESTDIR="$stage/root" cmake --install "$ROOT/build-phone/product" --component runtime --prefix /system >/dev/null
    packaging/check_phone_install.sh armhf "$stage/root/system" "$stage/sdk" "$SYSROOT" "$board" \
        "$ROOT/build-armhf/platform/bin/hw_open" "$ROOT/build/platform/bin/servicemanager"
}

PASSED=0
FAILED=0

# Runs one suite and adds its counts to the totals the test command reports at its end.
run_tests() {
    local preset=$1 log
    log=$(mktemp)
    echo "== tests: $preset"
    local status=0
    ctest --preset "$preset" 2>&1 | tee "$log" || status=$?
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
        run_tests sanitize
        build tsan
        run_tests tsan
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
        "$ROOT/build/bench/blit_bench" "$ROOT/build/lib/blitmod.so" "${@:2}"
        armhf
        make_sysroot armhf "$SYSROOT_BENCH" "$SYSROOT_BENCH_PACKAGES"
        bench/count_armhf.sh "$ROOT/build-armhf" "$SYSROOT_BENCH"
        ;;
    *)
        echo "usage: ./dev.sh demo|test|build|bench|fuzz [SECONDS]" >&2
        exit 2
        ;;
esac
