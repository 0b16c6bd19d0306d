# shellcheck shell=bash
# Whether this run left anything behind, and only this run: every process it started carries its mark
# (ORVANE_DEV_RUN, see stages.sh), and everything it starts has a temporary folder of its own as TMPDIR
# (RUN_TMPDIR, inside the run's scratch folder), so that
#   - a process of the run still alive is one carrying the mark, wherever it went (a session of its own,
#     a parent that died);
#   - a file or folder left under RUN_TMPDIR is the run's, whatever its name.
# What another run or another terminal made carries neither, and is never named.
# Needs: /proc; stages.sh and results.sh sourced.

# What of this run is still here, one line each: "process PID NAME" or "folder PATH".
run_leftovers() {
    local pid entry name
    find_run_processes
    for pid in "${RUN_PIDS[@]}"; do
        name=""
        { read -r name <"/proc/$pid/comm"; } 2>/dev/null || continue
        echo "process $pid $name"
    done
    for entry in "$RUN_TMPDIR"/* "$RUN_TMPDIR"/.[!.]*; do
        [ -e "$entry" ] && echo "folder $entry"
    done
    return 0
}

# Records one item: passed, or failed with what was left. Processes on their way out get a moment.
leftovers_check() {
    local left=""
    if [ ! -r /proc/self/environ ]; then
        record_failed "nothing left behind" "/proc is not mounted here: this run's processes cannot be seen"
        return 0
    fi
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        left=$(run_leftovers)
        [ -z "$left" ] && break
        sleep 0.5
    done
    if [ -z "$left" ]; then
        record_passed "nothing left behind"
    else
        echo "== left behind by this run:"
        sed 's/^/   /' <<<"$left"
        record_failed "nothing left behind" "$(wc -l <<<"$left") left: $(head -n 3 <<<"$left" | tr '\n' ';')"
    fi
}
