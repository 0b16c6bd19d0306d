#!/usr/bin/env bash
# The service tool against the stand-in service manager: list, check and call.
set -euo pipefail
SERVICEMANAGER=${1:?usage: service_tour.sh SERVICEMANAGER SERVICE}
SERVICE=${2:?usage: service_tour.sh SERVICEMANAGER SERVICE}

folder=$(mktemp -d -t orvane-tour.XXXXXX)
export ORVANE_SERVICE_MANAGER=@${folder##*/}-servicemanager  # abstract: any TMPDIR will do
"$SERVICEMANAGER" \
    activity org.orvane.app.IActivityManager echo \
    power org.orvane.os.IPowerManager echo \
    sensors org.orvane.hardware.ISensorService query-fails:-1 \
    vibrator org.orvane.os.IVibratorService fails:-38 >"$folder/ready" &
manager=$!
trap 'kill $manager 2>/dev/null; rm -rf "$folder"' EXIT
for _ in $(seq 100); do grep -q ready "$folder/ready" 2>/dev/null && break; sleep 0.05; done

echo "== Service: stand-in service manager with four services (sensors' descriptor query fails)"
run() {
    printf '\n  $ service'
    printf ' %q' "$@"
    printf '\n'
    set +e
    "$SERVICE" "$@" 2>&1 | sed 's/^/    /'
    local status=${PIPESTATUS[0]}
    set -e
    printf '    (exit status %d)\n' "$status"
}
run list
run check power
run check bluetooth
run call power 3 i32 42 s16 "dim screen" null
run call activity 1 intent action=orvane.intent.action.VIEW data=content://contacts/1 launchFlags=268435456
run call vibrator 2 i32 500
run call power 3 i32
