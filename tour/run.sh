#!/usr/bin/env bash
# The tour of the components as an integrator installs them, on the simulated platform.
#   tour/run.sh BUILD_DIR SDK_DIR PHONE_DIR
# BUILD_DIR is the native build (tour programs, simulated daemons), SDK_DIR the platform libraries it
# installed (cmake --install BUILD --component sdk) and PHONE_DIR the deliverables it installed
# (cmake --install BUILD --component runtime): bin/agent, bin/service, lib/hw/<id>.<board>.so.
set -euo pipefail
BUILD=${1:?usage: tour/run.sh BUILD_DIR SDK_DIR PHONE_DIR}
SDK=${2:?usage: tour/run.sh BUILD_DIR SDK_DIR PHONE_DIR}
PHONE=${3:?usage: tour/run.sh BUILD_DIR SDK_DIR PHONE_DIR}
BOARD=$(sed -n 's/^ORVANE_BOARD:STRING=//p' "$BUILD/CMakeCache.txt")
# The installed files carry no library path: the platform's libraries are found where the phone has them.
export LD_LIBRARY_PATH=$SDK/lib

echo "== Installed tree $PHONE"
(cd "$PHONE" && find . -type f | sort | sed 's/^\./    /')

echo
"$BUILD/tour/lights_tour" "$PHONE/lib/hw" "$BOARD"

echo
mkdir -p "$BUILD/tour/pictures"
"$BUILD/tour/blit_tour" "$PHONE/lib/hw" "$BOARD" "$BUILD/tour/pictures"

echo
"$BUILD/tour/pairing_tour" "$PHONE/bin/agent" "$BUILD/platform/bin/btdaemon" "$(dirname "$0")/../platform/dbus/system-bus.conf"

echo
"$(dirname "$0")/service_tour.sh" "$BUILD/platform/bin/servicemanager" "$PHONE/bin/service"
