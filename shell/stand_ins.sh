# shellcheck shell=bash
# How the shell's session starts its stand-ins of the phone's daemons, shared by shell/session.sh (which
# starts them all) and shell/bin/restart (which starts one again, after `bt leave` or after it stopped).
# Each runs in a session of its own, in the session's folder, and writes its pid to pids/NAME there.
# Needs: ORVANE_SESSION, ORVANE_BUILD (the native build) and the environment session.sh sets.

# The stand-ins that can be started again (read by shell/bin/restart).
# shellcheck disable=SC2034
RESTARTABLE="bluetooth-daemon service-manager"

# wait_for FILE TEXT: until FILE holds a line starting with TEXT (10 s at most).
wait_for() {
    for _ in $(seq 200); do
        grep -q "^$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    echo "session: $1 never said \"$2\"" >&2
    cat "$1" >&2 2>/dev/null || true
    return 1
}

# helper_pid NAME: the pid of the stand-in NAME (empty if it never started).
helper_pid() {
    cat "$ORVANE_SESSION/pids/$1" 2>/dev/null
}

# The daemon reads its commands from the session's fifo, which session.sh holds open for it.
start_bluetooth_daemon() {
    local start
    rm -f "$ORVANE_SESSION/bt-left"  # a fresh daemon holds the bus name again
    start=$(wc -l <"$ORVANE_SESSION/bt-reports")  # its "ready" is the first after these lines
    setsid "$ORVANE_BUILD/platform/bin/btdaemon" <"$ORVANE_SESSION/bt-commands" >>"$ORVANE_SESSION/bt-reports" \
        2>>"$ORVANE_SESSION/bt-log" &
    echo $! >"$ORVANE_SESSION/pids/bluetooth-daemon"
    for _ in $(seq 200); do
        tail -n +"$((start + 1))" "$ORVANE_SESSION/bt-reports" | grep -qx ready && return 0
        sleep 0.05
    done
    echo "session: the Bluetooth daemon never said \"ready\"" >&2
    return 1
}

start_service_manager() {
    : >"$ORVANE_SESSION/sm-log"
    setsid "$ORVANE_BUILD/platform/bin/servicemanager" \
        activity org.orvane.app.IActivityManager echo \
        power org.orvane.os.IPowerManager echo \
        sensors org.orvane.hardware.ISensorService query-fails:-1 \
        vibrator org.orvane.os.IVibratorService fails:-38 >>"$ORVANE_SESSION/sm-log" 2>&1 &
    echo $! >"$ORVANE_SESSION/pids/service-manager"
    wait_for "$ORVANE_SESSION/sm-log" ready
}
