#!/usr/bin/env bash
# The sysroots (dev/sysroots.sh), with mmdebstrap and ln stood in for by shell functions: one whose
# relinking fails at a link in the middle is not made (no mark, no link to it); a clone's own sysroot
# from another package list is replaced by the machine's, and one of today's list is used as it is; a
# made one is used again without being made again.
#   dev/tests/sysroots_test.sh
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=dev/sysroots.sh
source "$HERE/../sysroots.sh"
# shellcheck source=dev/tests/expect.sh
source "$HERE/expect.sh"

scratch=$(mktemp -d -t orvane-sysroots-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
MACHINE_CACHE=$scratch/machine
clone_cache=$scratch/clone/.cache
apt_mirror() { echo "http://mirror.invalid/debian"; }

# mmdebstrap ... DIR ...: a tree with three absolute library links, as Debian's packages have; counted.
made=0
mmdebstrap() {
    local dir=${*: -2:1}
    made=$((made + 1))
    echo "$made" >"$scratch/made"
    mkdir -p "$dir/lib" "$dir/usr/lib"
    for name in a b c; do
        touch "$dir/lib/lib$name.so.1"
        command ln -s "/lib/lib$name.so.1" "$dir/usr/lib/lib$name.so"
    done
}
# ln, failing for a link of the name in FAIL_LINK_NAME.
FAIL_LINK_NAME=""
ln() {
    local last=${*: -1}
    if [ -n "$FAIL_LINK_NAME" ] && [ "${last##*/}" = "$FAIL_LINK_NAME" ]; then return 1; fi
    command ln "$@"
}
times_made() { cat "$scratch/made" 2>/dev/null || echo 0; }

link=$clone_cache/sysroot-armhf
# The second of the three links fails; the last succeeds after it.
FAIL_LINK_NAME=libb.so
make_sysroot armhf "$link" "libc6-dev" >"$scratch/failed.log" 2>&1
status=$?
cat "$scratch/failed.log"
expect "a sysroot whose relinking failed in the middle is not made" [ "$status" -ne 0 ]
expect "nor marked complete" bash -c '! ls "$0"/sysroot-armhf-*/.complete 2>/dev/null' "$MACHINE_CACHE"
expect "nor linked into the clone" [ ! -e "$link" ]

FAIL_LINK_NAME=""
(make_sysroot armhf "$link" "libc6-dev")
expect "made when nothing fails" [ -f "$link/.complete" ]
expect "its links point into it" [ "$(readlink -f "$link/usr/lib/libb.so")" = "$(readlink -f "$link/lib/libb.so.1")" ]
before=$(times_made)
(make_sysroot armhf "$link" "libc6-dev")
expect "and used again without being made again" [ "$(times_made)" -eq "$before" ]

# A clone's own sysroot, a folder in .cache/ made before the machine's cache existed.
own=$clone_cache/sysroot-i386
mkdir -p "$own"
touch "$own/.complete"
echo old >"$own/marker"
(make_sysroot i386 "$own" "libc6-dev,libgtest-dev") >"$scratch/own.log"
cat "$scratch/own.log"
expect "a clone's own sysroot of another package list is replaced" bash -c '[ -L "$0" ] && [ ! -e "$0/marker" ]' "$own"
expect "by the machine's, made for today's list" [ -f "$own/.complete" ]
rm "$own"
mkdir -p "$own"
printf '%s\n' i386 bookworm "libc6-dev" | sha256sum | cut -c1-16 >"$own/.complete"
before=$(times_made)
(make_sysroot i386 "$own" "libc6-dev")
expect "one of today's list is used as it is" bash -c '[ ! -L "$0" ] && [ "$1" -eq "$2" ]' "$own" "$(times_made)" "$before"
expectations_met
