# shellcheck shell=bash
# Whether a run left anything of the project's behind: folders under /tmp by the names the project
# gives them (simkernel.*, orvane-*), and processes of its own (the programs it builds and starts, by
# name or by a command line inside the checkout). What was there before the run is not its doing.
# Needs: ps (procps); results.sh sourced.

LEFTOVER_PROGRAMS='^(agent|service|btdaemon|servicemanager|module_host|hw_open|dbus-daemon|dbus-monitor)$'

# What of the project's is on the machine now, one line each: "folder PATH" or "process PID COMMAND".
project_leftovers() {
    local entry
    for entry in /tmp/simkernel.* /tmp/orvane-*; do
        [ -e "$entry" ] && echo "folder $entry"
    done
    ps -eo pid=,comm=,args= | while read -r pid comm args; do
        if [[ $comm =~ $LEFTOVER_PROGRAMS ]] || [[ $args == *"$ROOT/build"* ]]; then
            echo "process $pid $comm"
        fi
    done
    return 0
}

leftovers_begin() {
    LEFTOVERS_BEFORE=$(mktemp -p "$DEV_SCRATCH")
    project_leftovers | sort >"$LEFTOVERS_BEFORE"
}

# Records one item: passed, or failed with what was left. Processes on their way out get a moment.
leftovers_check() {
    local after left=""
    after=$(mktemp -p "$DEV_SCRATCH")
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        project_leftovers | sort >"$after"
        left=$(comm -13 "$LEFTOVERS_BEFORE" "$after")
        [ -z "$left" ] && break
        sleep 0.5
    done
    rm -f "$after" "$LEFTOVERS_BEFORE"
    if [ -z "$left" ]; then
        record_passed "nothing left behind"
    else
        echo "== left behind by this run:"
        sed 's/^/   /' <<<"$left"
        record_failed "nothing left behind" "$(wc -l <<<"$left") left: $(head -n 3 <<<"$left" | tr '\n' ';')"
    fi
}
