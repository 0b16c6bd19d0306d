# shellcheck shell=bash
# The start-up file of the shell on the simulated platform (shell/session.sh): prompt, banner, and a
# watch on the stand-ins that reports at the prompt any that has stopped.

orvane_reported=""
orvane_watch() {
    local entry name pid
    for entry in "$ORVANE_SESSION"/pids/*; do
        name=${entry##*/}
        pid=$(cat "$entry" 2>/dev/null)
        if ! kill -0 "$pid" 2>/dev/null && [[ " $orvane_reported " != *" $name:$pid "* ]]; then
            echo "orvane: the simulated platform's $name (pid $pid) has stopped" >&2
            orvane_reported+=" $name:$pid"
        fi
    done
}

if [[ $- == *i* ]]; then
    PS1='[orvane sim] \w\$ '
    PROMPT_COMMAND=orvane_watch
    cat <<'BANNER'
The simulated Orvane platform: a private system bus with the Bluetooth daemon, the service manager with
four services, and the lights and copybit modules loaded in a host process. Try:
  service list                          service call power 3 i32 7 s16 hello
  agent 1234 &                          bt passkey        (then: bt release)
  hw light battery 0xFFFF0000           hw light notifications 0xFF00FF00 timed 500 1500
  hw leds                               cat $ORVANE_LEDS/amber/blink
  hw param rotation 90                  hw stretch 64 48 96 128
bt --help and hw --help list the rest; restart --help starts a stand-in again; exit (or Ctrl-D) ends
the session.
BANNER
fi
