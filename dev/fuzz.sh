# shellcheck shell=bash
# Builds every libFuzzer target for the 64-bit and the 32-bit (i386) ABI, and runs each for a given time
# on a working corpus of its own seeded from the repository's (whose inputs, every fault found so far
# among them, are replayed first). Each run is one result: passed, failed (a crash, a sanitizer report,
# or a run that ended without libFuzzer's final statistics) or skipped with the reason.
# Needs: clang with its i386 runtimes, the i386 sysroot, launcher.sh, i386_runner.sh and results.sh
# sourced.

fuzz_build() {
    install_missing "${FUZZ_PACKAGES[@]}"
    make_sysroot i386 "$SYSROOT_I386" "$SYSROOT_I386_PACKAGES"
    build fuzz
    build fuzz-i386
}

# fuzz_one NAME BUILD_DIR TARGET SECONDS ASAN_OPTIONS [RUNNER...]: one run, recorded as NAME.
fuzz_one() {
    local name=$1 build_dir=$2 target=$3 seconds=$4 asan_options=$5
    shift 5
    local work=$ROOT/$build_dir/work/$target
    mkdir -p "$work"
    echo "== fuzzing $target ($build_dir) for ${seconds}s"
    local status=0 tmp left
    # The run's temporary files go into a folder of its own, removed however the run ends; a run that
    # ends well must have removed them itself.
    tmp=$(mktemp -d -p "$DEV_SCRATCH" fuzz-run.XXXXXX)
    (cd "$work" && TMPDIR=$tmp ASAN_OPTIONS=$asan_options "$@" "$ROOT/$build_dir/fuzz/${target}_fuzz" \
        -max_total_time="$seconds" -close_fd_mask=3 -print_final_stats=1 \
        "$work" "$ROOT/fuzz/corpus/$target" >"$work.log" 2>&1) || status=$?
    left=$(ls -A "$tmp")
    rm -rf "$tmp"
    if [ "$status" -eq 0 ] && [ -n "$left" ]; then
        record_failed "$name" "left behind in its temporary folder: ${left//$'\n'/ }"
        return 0
    fi
    if [ "$status" -ne 0 ]; then
        tail -n 40 "$work.log"
        record_failed "$name" "status $status; log in $build_dir/work/$target.log"
        return 0
    fi
    # Its final statistics; a run that ends without them did not fuzz for its time.
    if grep -E '^#[0-9]+[[:space:]]+DONE' "$work.log"; then
        echo "   $(sed -n 's/^stat::\([a-z_]*\): *\([0-9]*\)$/\1=\2/p' "$work.log" | tr '\n' ' ')"
        record_passed "$name" "runs $(sed -n 's/^stat::number_of_executed_units: *//p' "$work.log")"
    else
        echo "   $target ($build_dir) ended before its time, without its final statistics"
        record_failed "$name" "ended without its final statistics"
    fi
}

# fuzz_all SECONDS BUILT: runs every target on both ABIs; BUILT is fuzz_build's status (non-zero: every
# run is recorded as failed, since nothing could run).
fuzz_all() {
    local seconds=$1 built=$2 build_dir
    for build_dir in build-fuzz build-fuzz-i386; do
        local abi=64-bit runner=() asan_options=""
        [ "$build_dir" = build-fuzz-i386 ] && abi=32-bit
        if [ "$built" -eq 0 ] && [ "$abi" = 64-bit ]; then
            choose_launcher build-fuzz "$ROOT/build-fuzz/fuzz/${FUZZ_TARGETS[0]}_fuzz" -runs=0
            runner=("${LAUNCHER[@]}")
        elif [ "$built" -eq 0 ]; then
            choose_i386_runner
            runner=("${I386_RUNNER[@]}")
            # LeakSanitizer stops the world with ptrace, which qemu-user does not give a guest: the leak
            # check would hang. Leaks are still looked for by the 64-bit runs.
            [ "$I386_EMULATED" = 1 ] && asan_options=detect_leaks=0
            [ -n "$I386_SKIPPED" ] && echo "== skipped: the 32-bit fuzz targets: $I386_SKIPPED"
        fi
        for target in "${FUZZ_TARGETS[@]}"; do
            local name="fuzz $target ($abi)"
            if [ "$built" -ne 0 ]; then
                record_failed "$name" "the fuzz builds failed"
            elif [ "$abi" = 32-bit ] && [ -n "$I386_SKIPPED" ]; then
                record_skipped "$name" "$I386_SKIPPED"
            else
                fuzz_one "$name" "$build_dir" "$target" "$seconds" "$asan_options" "${runner[@]}"
            fi
        done
    done
}
