#!/usr/bin/env bash
# A build installed as an integrator would: the platform stand-ins as an SDK in STAGE/sdk (with what a
# development machine adds to it: the modules' records, the loader, the simulated kernel), and the
# deliverables stripped in a staging root (DESTDIR) under the phone's /system, in STAGE/phone. What
# ./dev.sh demo tours and ./dev.sh shell opens, and what the install checks, the reference pages' tests and
# the shell session test run (ctest's fixture staged_install).
#   packaging/stage_install.sh BUILD_DIR STAGE_DIR
set -euo pipefail
BUILD=${1:?usage: stage_install.sh BUILD_DIR STAGE_DIR}
STAGE=${2:?usage: stage_install.sh BUILD_DIR STAGE_DIR}
rm -rf "$STAGE/sdk" "$STAGE/phone"
cmake --install "$BUILD" --component sdk --prefix "$STAGE/sdk" >/dev/null
cmake --install "$BUILD" --component devkit --prefix "$STAGE/sdk" >/dev/null
DESTDIR=$STAGE/phone cmake --install "$BUILD" --component runtime --prefix /system --strip >/dev/null
