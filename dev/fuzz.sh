# shellcheck shell=bash
# Builds every libFuzzer target for the 64-bit and the 32-bit (i386) ABI, and runs each for a given time
# on a working corpus of its own seeded from the repository's (whose inputs, every fault found so far
# among them, are replayed first). Each run is one result: passed, failed (a crash, a sanitizer report,
# an input that ran longer than FUZZ_INPUT_SECONDS, a run that outlived its time by FUZZ_GRACE_SECONDS,
# or a run that ended without libFuzzer's final statistics) or skipped with the reason. An input that
# failed is named, as libFuzzer saved it.
# Needs: clang with its i386 runtimes, the i386 sysroot, launcher.sh, i386_runner.sh, stages.sh and
# results.sh sourced.

# Every input of these targets runs in milliseconds, natively or emulated: one that takes seconds hangs.
FUZZ_INPUT_SECONDS=25
# libFuzzer checks its total time between inputs only; past this much more, the run is ended from outside.
FUZZ_GRACE_SECONDS=60

fuzz_build() {
    install_missing "${FUZZ_PACKAGES[@]}"
    make_sysroot i386 "$SYSROOT_I386" "$SYSROOT_I386_PACKAGES"
    build fuzz
    build fuzz-i386
}

# fuzz_one NAME BUILD_DIR TARGET SECONDS ASAN_OPTIONS [RUNNER...]: one run, recorded as NAME with the
# seconds it took.
fuzz_one() {
    local name=$1 build_dir=$2 target=$3 seconds=$4 asan_options=$5
    shift 5
    # This run's clock, for record, while another runs beside it.
    # shellcheck disable=SC2034
    local ITEM_STARTED=$EPOCHSECONDS
    local work=$ROOT/$build_dir/work/$target
    mkdir -p "$work"
    echo "   $target ($build_dir) for ${seconds}s"
    local status=0 tmp left started=$EPOCHSECONDS
    # The run's temporary files go into a folder of its own, removed however the run ends; a run that
    # ends well must have removed them itself.
    tmp=$(mktemp -d -p "$DEV_SCRATCH" fuzz-run.XXXXXX)
    (cd "$work" && TMPDIR=$tmp ASAN_OPTIONS=$asan_options timeout --kill-after=10 "$((seconds + FUZZ_GRACE_SECONDS))" \
        "$@" "$ROOT/$build_dir/fuzz/${target}_fuzz" \
        -max_total_time="$seconds" -timeout="$FUZZ_INPUT_SECONDS" -close_fd_mask=3 -print_final_stats=1 \
        "$work" "$ROOT/fuzz/corpus/$target" >"$work.log" 2>&1) || status=$?
    left=$(ls -A "$tmp")
    rm -rf "$tmp"
    if [ "$status" -eq 0 ] && [ -n "$left" ]; then
        record_failed "$name" "left behind in its temporary folder: ${left//$'\n'/ }"
        return 0
    fi
    if [ "$status" -ne 0 ]; then
        tail -n 40 "$work.log"
        local input
        input=$(sed -n 's/^.*Test unit written to \.\/\(.*\)$/\1/p' "$work.log" | tail -n 1)
        if [ "$status" -eq 124 ] || { [ "$status" -eq 137 ] && [ $((EPOCHSECONDS - started)) -ge $((seconds + FUZZ_GRACE_SECONDS)) ]; }; then
            record_failed "$name" "still running $FUZZ_GRACE_SECONDS s past its time: ended; log in $build_dir/work/$target.log"
        elif [ "$status" -eq 137 ]; then
            record_failed "$name" "killed (SIGKILL) before its time was up: out of memory?; log in $build_dir/work/$target.log"
        elif [ -n "$input" ]; then
            record_failed "$name" "status $status on the input $build_dir/work/$target/$input; log in $build_dir/work/$target.log"
        else
            record_failed "$name" "status $status; log in $build_dir/work/$target.log"
        fi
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

# fuzz_build_and_probe LAUNCHER_FILE RUNNER_FILE: both fuzz builds, then how each one's programs run,
# kept in the files for the stage's shell to read.
fuzz_build_and_probe() {
    fuzz_build
    save_fuzz_launcher "$1"
    save_i386_runner "$2"
}

# How the 32-bit targets run, decided inside a stage and kept in FILE for this shell to read.
save_i386_runner() {
    choose_i386_runner
    declare -p I386_RUNNER I386_EMULATED I386_SKIPPED >"$1"
}

save_fuzz_launcher() {
    choose_launcher build-fuzz "$ROOT/build-fuzz/fuzz/$(head -n 1 "$ROOT/build-fuzz/fuzz/targets")_fuzz" -runs=0
    declare -p LAUNCHER >"$1"
}

# Runs going at once: one a core of the machines the test command is made for (CI has two).
FUZZ_AT_ONCE=2

# fuzz_stage SECONDS: builds every target, then runs each on both ABIs for SECONDS, FUZZ_AT_ONCE at a
# time, every run a line of its own in the table.
fuzz_stage() {
    local seconds=$1 built build_dir launcher_decision runner_decision runs
    launcher_decision=$(mktemp -p "$DEV_SCRATCH" fuzz-launcher.XXXXXX)
    runner_decision=$(mktemp -p "$DEV_SCRATCH" fuzz-runner.XXXXXX)
    # The build and the probes of how its programs run (up to two minutes each, and a download): one item,
    # which fails where a probe does, so that no run goes on with what a failed probe left.
    item "fuzz build, and how to run it" fuzz_build_and_probe "$launcher_decision" "$runner_decision"
    built=$?
    runs=$(mktemp -p "$DEV_SCRATCH" fuzz-runs.XXXXXX)
    for build_dir in build-fuzz build-fuzz-i386; do
        local abi=64-bit runner=() asan_options="" skipped=""
        [ "$build_dir" = build-fuzz-i386 ] && abi=32-bit
        if [ "$built" -eq 0 ]; then
            # shellcheck source=/dev/null
            if [ "$abi" = 64-bit ]; then source "$launcher_decision"; else source "$runner_decision"; fi
            if [ "$abi" = 64-bit ]; then
                runner=("${LAUNCHER[@]}")
            else
                runner=("${I386_RUNNER[@]}")
                # LeakSanitizer stops the world with ptrace, which qemu-user does not give a guest: the leak
                # check would hang. Leaks are still looked for by the 64-bit runs.
                [ "$I386_EMULATED" = 1 ] && asan_options=detect_leaks=0
                skipped=$I386_SKIPPED
                [ -n "$skipped" ] && echo "== skipped: the 32-bit fuzz targets: $skipped"
            fi
        fi
        # The targets the build made, as its list names them.
        local targets=()
        [ "$built" -eq 0 ] && mapfile -t targets <"$ROOT/$build_dir/fuzz/targets"
        [ ${#targets[@]} -gt 0 ] || targets=("(every target)")
        for target in "${targets[@]}"; do
            local name="fuzz $target ($abi)"
            if [ "$built" -ne 0 ]; then
                item_not_run "$name" failed "the fuzz builds, or the probes of how they run, failed"
            elif [ -n "$skipped" ]; then
                item_not_run "$name" skipped "$skipped"
            else
                side_by_side_line "$name" fuzz_one "$name" "$build_dir" "$target" "$seconds" "$asan_options" \
                    "${runner[@]}" >>"$runs"
            fi
        done
    done
    if [ -s "$runs" ]; then item "fuzz runs, $FUZZ_AT_ONCE at a time" side_by_side "$FUZZ_AT_ONCE" "$runs"; fi
    rm -f "$launcher_decision" "$runner_decision" "$runs"
}
