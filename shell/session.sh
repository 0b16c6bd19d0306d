#!/usr/bin/env bash
# A shell on the simulated platform, where the installed agent, service and both hardware modules can be
# driven by hand.
#   shell/session.sh BUILD_DIR SDK_DIR PHONE_DIR
# BUILD_DIR is a native build (the simulated daemons, the module host), SDK_DIR the platform libraries it
# installed and PHONE_DIR the deliverables it installed (bin/agent, bin/service, lib/hw/<id>.<board>.so),
# as `./dev.sh shell` lays them out. It starts a private system bus with the simulated Bluetooth daemon
# (one adapter), the stand-in service manager with sample services and the module host, each in a session
# of its own; then an interactive bash (or, where standard input is not a terminal, a bash reading its
# commands from it) whose PATH and environment lead to them. Leaving it stops every process the session
# started, those left in the background included, and removes its folders, even when this script is
# killed outright. Needs: bash, dbus-daemon, setsid and flock (util-linux), tail (coreutils).
set -euo pipefail
BUILD=$(cd "${1:?usage: shell/session.sh BUILD_DIR SDK_DIR PHONE_DIR}" && pwd)
SDK=$(cd "${2:?usage: shell/session.sh BUILD_DIR SDK_DIR PHONE_DIR}" && pwd)
PHONE=$(cd "${3:?usage: shell/session.sh BUILD_DIR SDK_DIR PHONE_DIR}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
BOARD=$(sed -n 's/^ORVANE_BOARD:STRING=//p' "$BUILD/CMakeCache.txt")

# Every process of the session carries this variable: the end of the session finds them all by it.
ORVANE_SESSION=$(mktemp -d -t orvane-shell.XXXXXX)
export ORVANE_SESSION

# Ends every process of the session but the shell that runs this ($$: the session's own, or the
# watcher's), and removes the session's folders (the simulated kernel's tree is named by the module
# host's "ready" line).
sweep_session() {
    local pids signal sim_root
    for signal in TERM KILL; do
        pids=$(grep -lzx "ORVANE_SESSION=$ORVANE_SESSION" /proc/[0-9]*/environ 2>/dev/null |
            sed 's|/proc/\([0-9]*\)/environ|\1|' | grep -vx "$$" || true)
        [ -n "$pids" ] || break
        # shellcheck disable=SC2086
        kill -s "$signal" $pids 2>/dev/null || true
        sleep 0.3
    done
    sim_root=$(sed -n 's/^ready //p' "$ORVANE_SESSION/host-log" 2>/dev/null || true)
    [ -n "$sim_root" ] && rm -rf "$sim_root"
    rm -rf "$ORVANE_SESSION"
}

end_session() {
    local status=$?
    trap - EXIT INT
    # The module host halts its simulated kernel when asked; then everything of the session goes.
    if [ -p "$ORVANE_SESSION/hw-commands" ]; then
        timeout 2 bash -c 'echo quit >"$0"' "$ORVANE_SESSION/hw-commands" 2>/dev/null || true
    fi
    sweep_session
    exit "$status"
}
trap end_session EXIT
# Ctrl-C at the prompt reaches the command that runs there, not this script.
trap ':' INT

# A session killed outright (SIGKILL: a test ended on its time-out) runs no trap: a watcher in a session
# of its own sees this script's process go and sweeps up after it.
setsid bash -c "$(declare -f sweep_session); tail --pid=$$ -f /dev/null; sweep_session" </dev/null >/dev/null 2>&1 &

export ORVANE_BUILD=$BUILD
# shellcheck source=shell/stand_ins.sh
source "$HERE/stand_ins.sh"

cd "$ORVANE_SESSION"
mkfifo bt-commands hw-commands hw-replies
mkdir pictures pids
: >bt-reports

# Abstract sockets, named after the session's folder: a path under a long TMPDIR would not fit a socket.
export DBUS_SYSTEM_BUS_ADDRESS=unix:abstract=${ORVANE_SESSION##*/}-bus
setsid dbus-daemon --config-file="$HERE/../platform/dbus/system-bus.conf" --address="$DBUS_SYSTEM_BUS_ADDRESS" \
    --nofork --print-address=3 3>bus-address 2>bus-log &
echo $! >pids/bus
wait_for bus-address unix:

# The session holds the daemon's command fifo open, so that each `bt` can write to it and go (and a
# daemon started again reads on from it).
exec 8<>bt-commands
start_bluetooth_daemon

# The SDK by a link in the session's folder: pkg-config's flags survive no space in a path (the shell
# splits them) and no apostrophe (pkgconf prints nothing at all), and a clone's folder may hold both.
ln -s "$SDK" sdk
export ORVANE_SDK=$ORVANE_SESSION/sdk
export LD_LIBRARY_PATH=$SDK/lib
export ORVANE_SERVICE_MANAGER=@${ORVANE_SESSION##*/}-servicemanager
start_service_manager

setsid "$BUILD/shell/module_host" "$PHONE/lib/hw" "$BOARD" "$ORVANE_SESSION/hw-commands" \
    "$ORVANE_SESSION/hw-replies" "$ORVANE_SESSION/pictures" >host-log 2>&1 &
echo $! >pids/module-host
wait_for host-log ready
SIM_ROOT=$(sed -n 's/^ready //p' host-log)

export ORVANE_HW=$PHONE/lib/hw
export ORVANE_BOARD=$BOARD
export ORVANE_LEDS=$SIM_ROOT/sys/class/leds
export ORVANE_PICTURES=$ORVANE_SESSION/pictures
export PATH=$PHONE/bin:$HERE/bin:$PATH
cd - >/dev/null

status=0
if [ -t 0 ]; then
    bash --rcfile "$HERE/rc.sh" -i || status=$?
else
    BASH_ENV=$HERE/rc.sh bash -s || status=$?
fi
exit "$status"
