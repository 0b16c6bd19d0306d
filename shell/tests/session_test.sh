#!/usr/bin/env bash
# A whole session of the shell on the simulated platform, its commands on standard input: the service
# manager's sample services, a call with one's own items, an agent in the background answering the
# daemon (a number to confirm given without a device among it) and ending with status 0 when released,
# the combined indicator in the LED files, a drawing;
# then, the script having left commands running in the background, nothing of the session may be left.
#   session_test.sh BUILD_DIR
set -uo pipefail
BUILD=${1:?usage: session_test.sh BUILD_DIR}
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=dev/tests/expect.sh
source "$HERE/../../dev/tests/expect.sh"
work=$(mktemp -d -t orvane-shell-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
STAGE=$BUILD/stage  # the staged install (ctest's fixture staged_install)

# expect_out DESCRIPTION PATTERN: a line of the session's output matches the extended regex.
expect_out() {
    expect_line "$1" "$2" "$work/out"
}

timeout 150 "$HERE/../session.sh" "$BUILD" "$STAGE/sdk" "$STAGE/phone/system" >"$work/out" 2>&1 <<'SCRIPT'
echo "session=$ORVANE_SESSION leds=$ORVANE_LEDS"
for command in bt hw restart; do echo "$command --help: $($command --help 2>&1 >/dev/null | wc -l) lines on standard error"; done
service list
service call power 3 i32 7 s16 hello
agent 1234 &
agent_pid=$!
until bt log | grep -q RegisterAgent; do sleep 0.1; done
bt passkey
bt confirm 999999
bt authorize
bt release
wait $agent_pid
echo "agent status $?"
hw light battery 0xFFFF0000
hw light notifications 0xFF00FF00 timed 500 1500
echo "amber blink $(cat "$ORVANE_LEDS/amber/blink"), green $(cat "$ORVANE_LEDS/green/brightness")"
hw leds
hw param rotation 90
hw stretch 64 48 96 128 0,0,96,64 0,64,96,128
file "$ORVANE_PICTURES/drawing-1-destination.png"
agent 2468 &
agent_pid=$!
bt wait "RegisterAgent o:/org/kelvo/agent_$agent_pid" >/dev/null
bt leave
wait $agent_pid
echo "agent after leave, status $?"
bt passkey
restart bluetooth-daemon
agent 1357 &
bt wait "RegisterAgent o:/org/kelvo/agent_$!" >/dev/null
bt passkey
restart service-manager
service check power
agent 4321 &
sleep 300 &
SCRIPT
status=$?
cat "$work/out"
echo "-- the session ended with status $status"

for command in bt hw restart; do
    expect_out "$command --help says nothing on standard error" "^$command --help: 0 lines on standard error$"
done
expect_out "service list shows the sample services" '^3	vibrator: \[org\.orvane\.os\.IVibratorService\]$'
expect_out "service call prints the reply with the items" "^  0x00000040: 00000072 00000007 00000005 00650068 "
expect_out "the agent answers the daemon's passkey request" '^reply RequestPasskey u:1234$'
expect_out "bt confirm NUMBER asks the agent about that number for the default device" \
    '^Confirmation request of 999999 for device /org/kelvo/hci0/dev_00_11_22_33_44_55$'
expect_out "the agent answers the confirmation" '^reply RequestConfirmation$'
expect_out "bt authorize asks for the default device" '^Authorizing request for /org/kelvo/hci0/dev_00_11_22_33_44_55$'
expect_out "the agent ends with status 0 when released" '^agent status 0$'
expect_out "the indicator shows the combined pattern" '^amber blink 4, green 1$'
expect_out "hw leds shows the files as the kernel holds them" '^/sys/class/leds/amber/blink +4$'
expect_out "the drawing reaches the display controller" '^    1 .*0x00000004 drawn$'
expect_out "the drawing is written as a PNG file" 'drawing-1-destination.png: PNG image data, 96 x 128'
expect_out "the agent ends when the daemon leaves" '^agent after leave, status 0$'
expect_out "after it left, bt says the daemon is gone" '^bt: the simulated Bluetooth daemon has left the bus'
expect_out "restart starts the daemon again" '^restart: bluetooth-daemon is running again \(pid [0-9]+\)$'
expect_out "an agent registers with the new daemon and answers it" '^reply RequestPasskey u:1357$'
expect_out "restart starts the service manager again" '^restart: service-manager is running again'
expect_out "the new service manager has the sample services" '^Service power: found$'

# expect_nothing_left HOW OUTPUT: no process of the session that OUTPUT names is left, nor its folders
# (a moment is given to processes on their way out).
expect_nothing_left() {
    local session leds left folder
    session=$(sed -n 's/^session=\([^ ]*\) leds=.*/\1/p' "$2")
    leds=$(sed -n 's/^session=[^ ]* leds=\(.*\)/\1/p' "$2")
    if [ -z "$session" ]; then
        expect "$1: the session says where it lives" false
        return
    fi
    for _ in $(seq 20); do
        left=$(grep -lzx "ORVANE_SESSION=$session" /proc/[0-9]*/environ 2>/dev/null || true)
        [ -z "$left" ] && [ ! -e "$session" ] && break
        sleep 0.25
    done
    [ -n "$left" ] && echo "processes of the session left: $left"
    expect "$1: no process of the session is left" test -z "$left"
    for folder in "$session" "${leds%/sys/class/leds}"; do
        expect "$1: $folder is gone" test ! -e "$folder"
    done
}
expect_nothing_left "the session ended" "$work/out"

# A session killed outright runs no trap of its own: what it started still ends.
mkfifo "$work/commands"
"$HERE/../session.sh" "$BUILD" "$STAGE/sdk" "$STAGE/phone/system" <"$work/commands" >"$work/killed" 2>&1 &
session_pid=$!
exec 9>"$work/commands"
echo 'echo "session=$ORVANE_SESSION leds=$ORVANE_LEDS"' >&9
for _ in $(seq 200); do
    grep -q '^session=' "$work/killed" && break
    sleep 0.05
done
kill -KILL "$session_pid"
wait "$session_pid" 2>/dev/null
exec 9>&-
expect_nothing_left "the session killed outright" "$work/killed"
expectations_met
