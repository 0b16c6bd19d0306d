# shellcheck shell=bash
# Whether this run left anything behind, and only this run: every process it started carries its mark
# (ORVANE_DEV_RUN, see stages.sh), and everything it starts has a temporary folder of its own as TMPDIR
# (RUN_TMPDIR, inside the run's scratch folder), so that
#   - a process of the run still alive is one carrying the mark, wherever it went;
#   - a folder left under RUN_TMPDIR is the run's, whatever its name;
#   - a folder by the project's names (simkernel.*, orvane-*) that appeared in /tmp during the run was
#     made by something that ignored TMPDIR. Other runs of this command put theirs in their own folders,
#     so only a program started by hand, outside any dev.sh command, could be wrongly taken for this run's.
# Needs: /proc; stages.sh and results.sh sourced.

# The project's folders directly in /tmp, other than the scratch folders of dev.sh runs.
tmp_project_folders() {
    local entry
    for entry in /tmp/simkernel.* /tmp/orvane-*; do
        [ -e "$entry" ] || continue
        case $entry in /tmp/orvane-dev.*) continue ;; esac
        echo "$entry"
    done
}

leftovers_begin() {
    LEFTOVERS_BEFORE=$(mktemp -p "$DEV_SCRATCH")
    tmp_project_folders | sort >"$LEFTOVERS_BEFORE"
}

# What of this run is still here, one line each: "process PID NAME" or "folder PATH".
run_leftovers() {
    local pid entry
    for pid in $(run_processes); do
        echo "process $pid $(cat "/proc/$pid/comm" 2>/dev/null)"
    done
    for entry in "$RUN_TMPDIR"/* "$RUN_TMPDIR"/.[!.]*; do
        [ -e "$entry" ] && echo "folder $entry"
    done
    tmp_project_folders | sort | comm -13 "$LEFTOVERS_BEFORE" - | sed 's/^/folder /'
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
    rm -f "$LEFTOVERS_BEFORE"
    if [ -z "$left" ]; then
        record_passed "nothing left behind"
    else
        echo "== left behind by this run:"
        sed 's/^/   /' <<<"$left"
        record_failed "nothing left behind" "$(wc -l <<<"$left") left: $(head -n 3 <<<"$left" | tr '\n' ';')"
    fi
}
