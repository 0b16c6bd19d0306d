#!/usr/bin/env bash
# The armhf deliverables built alone against a platform SDK, as an integrator builds them for the phone:
# no tests, no stand-ins.
#   product_build.sh SOURCE BUILD SDK BOARD
# The armhf sysroot is ORVANE_ARMHF_SYSROOT if set, otherwise SOURCE/.cache/sysroot-armhf.
set -euo pipefail
SOURCE=${1:?usage: product_build.sh SOURCE BUILD SDK BOARD} BUILD=${2:?} SDK=${3:?} BOARD=${4:?}
export ORVANE_ARMHF_SYSROOT=${ORVANE_ARMHF_SYSROOT:-$SOURCE/.cache/sysroot-armhf}
# The compiler cache serves this build with the sources' own absolute paths: dev.sh's CCACHE_BASEDIR
# would hand the compiler paths relative to the build folder, and the debug information would name the
# sources by them, which differ with where the build folder lies.
unset CCACHE_BASEDIR
cmake -S "$SOURCE" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$SOURCE/cmake/armhf-toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DORVANE_PLATFORM_SDK="$SDK" \
    -DORVANE_BOARD="$BOARD" >/dev/null
cmake --build "$BUILD" -j2 >/dev/null
