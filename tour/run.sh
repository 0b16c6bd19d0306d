#!/usr/bin/env bash
# The tour of the components on the simulated platform. Takes the native build folder.
set -euo pipefail
BUILD=${1:?usage: tour/run.sh BUILD_DIR}

echo
"$BUILD/tour/lights_tour" "$BUILD/lib/ledmod.so"

echo
"$BUILD/tour/blit_tour" "$BUILD/lib/blitmod.so"

echo
"$BUILD/tour/pairing_tour" "$BUILD/bin/agent" "$BUILD/platform/bin/btdaemon" "$(dirname "$0")/../platform/dbus/system-bus.conf"

echo
"$(dirname "$0")/service_tour.sh" "$BUILD"
