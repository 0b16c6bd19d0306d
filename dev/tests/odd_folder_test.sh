#!/usr/bin/env bash
# A clone in a folder whose name holds a space and an apostrophe ("my work", "Jo's"): the tree as it
# stands, copied there, builds natively and runs an allocation sweep (the failing allocator is preloaded,
# by a path the dynamic loader would split at the space), and configures for armhf against the machine's
# sysroot, finding its GoogleTest and D-Bus headers (a space cut the library folders CMake read from the
# compiler short; an apostrophe mangled pkg-config's include folders).
#   dev/tests/odd_folder_test.sh
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
# shellcheck source=dev/lint.sh
source "$HERE/../lint.sh"
# shellcheck source=dev/tests/expect.sh
source "$HERE/expect.sh"

scratch=$(mktemp -d -t orvane-odd-folder.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT
tree="$scratch/my work/Jo's clone"
mkdir -p "$tree"
tree_files | (cd "$ROOT" && tar -cf - -T -) | tar -xf - -C "$tree"
expect "the tree is copied into the folder" [ -x "$tree/dev.sh" ]
cd "$tree" || exit 1
# The compiler cache serves this copy as it serves every clone.
export CCACHE_BASEDIR=$tree CCACHE_NOHASHDIR=true

cmake --preset native >"$scratch/native.log" 2>&1 &&
    cmake --build --preset native --target service_allocation_tests >>"$scratch/native.log" 2>&1
status=$?
[ "$status" -eq 0 ] || tail -n 30 "$scratch/native.log"
expect "the native build there builds" [ "$status" -eq 0 ]
ctest --preset native --no-tests=error -R 'ServiceAllocationTest' >"$scratch/sweep.log" 2>&1
status=$?
tail -n 5 "$scratch/sweep.log"
expect "and its allocation sweep, the allocator preloaded, passes" [ "$status" -eq 0 ]

sysroot=$ROOT/.cache/sysroot-armhf
if [ ! -f "$sysroot/.complete" ]; then
    echo "skipped: the armhf half, since this machine has no armhf sysroot yet (./dev.sh build makes it)"
else
    mkdir -p .cache
    ln -s "$(readlink -f "$sysroot")" .cache/sysroot-armhf
    cmake --preset armhf >"$scratch/armhf.log" 2>&1
    status=$?
    [ "$status" -eq 0 ] || tail -n 30 "$scratch/armhf.log"
    expect "the armhf build there configures, finding GoogleTest in the sysroot" [ "$status" -eq 0 ]
    includes=$(sed -n 's/^DBUS_INCLUDE_DIRS:INTERNAL=//p' build-armhf/CMakeCache.txt)
    echo "D-Bus include folders: $includes"
    missing=0
    IFS=';' read -r -a folders <<<"$includes"
    for folder in "${folders[@]}"; do [ -d "$folder" ] || missing=1; done
    expect "and the sysroot's D-Bus include folders, as they are" [ "${#folders[@]}" -gt 0 ] && [ "$missing" = 0 ]
fi
expectations_met
