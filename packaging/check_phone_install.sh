#!/usr/bin/env bash
# Checks an install of the deliverables as the phone would take it.
#   check_phone_install.sh ABI PHONE SDK SYSROOT BOARD HW_OPEN SERVICEMANAGER
# ABI: armhf (the phone's, run under qemu) or native (this machine's); PHONE: the installed prefix (bin/,
# lib/hw/); SDK: the platform SDK it was built against; SYSROOT: the root whose C library plays the
# platform's (/ natively); HW_OPEN: the loader probe of that ABI; SERVICEMANAGER: a (native) stand-in
# service manager. Fails with a message naming the first thing that is wrong.
set -euo pipefail
ABI=${1:?} PHONE=${2:?} SDK=${3:?} SYSROOT=${4:?} BOARD=${5:?} HW_OPEN=${6:?} SERVICEMANAGER=${7:?}
case $ABI in
    armhf) MULTIARCH=arm-linux-gnueabihf LOADER=ld-linux-armhf.so.3 EMULATOR=(qemu-arm) ;;
    native) MULTIARCH=$(gcc -print-multiarch) LOADER=$(basename "$(readelf -l /bin/sh | sed -n 's/.*interpreter: \(.*\)\]/\1/p')") EMULATOR=() ;;
    *) echo "check_phone_install.sh: ABI is armhf or native" >&2; exit 2 ;;
esac
SOURCE=$(cd "$(dirname "$0")/.." && pwd)
PHONE=$(realpath "$PHONE") SDK=$(realpath "$SDK") SYSROOT=$(realpath "$SYSROOT")

fail() { echo "phone install check: $*" >&2; exit 1; }

# Product code reaches the platform by its SDK header names only.
if grep -rn --include='*.h' --include='*.cpp' '#include "platform/' \
        "$SOURCE"/{hwmodule,agent,blitmod,service,ledmod} | grep -v '/tests/'; then
    fail "product code above includes the platform by a repository path"
fi

expected_files="bin/agent
bin/service
lib/hw/copybit.$BOARD.so
lib/hw/lights.$BOARD.so"
actual_files=$(cd "$PHONE" && find . -mindepth 1 ! -type d | sed 's|^\./||' | sort)
[ "$actual_files" = "$expected_files" ] || fail "$PHONE holds
$actual_files
instead of
$expected_files"

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort; }
defined_symbols() { nm -D --defined-only "$1" | awk '{ sub(/@.*/, "", $3); print $3 }' | sort -u; }

# NEEDED: the deliverable's own platform libraries and the C library; the dynamic loader may come with
# it (thread-local storage).
check_needed() {
    local file=$1; shift
    local want actual
    want=$(printf '%s\n' "$@" libc.so.6 | sort)
    actual=$(needed "$PHONE/$file" | grep -vxF "$LOADER" || true)
    [ "$actual" = "$want" ] || fail "$file needs [$(echo $actual)], not [$(echo $want)]"
    if readelf -d "$PHONE/$file" | grep -qE '\((RPATH|RUNPATH)\)'; then fail "$file carries a library search path"; fi
}
check_needed bin/agent libdbus-1.so.3
check_needed bin/service libbinder.so libutils.so
check_needed lib/hw/copybit.$BOARD.so liblog.so libmemalloc.so
check_needed lib/hw/lights.$BOARD.so liblog.so

check_exports() {
    local file=$1; shift
    local want actual
    want=$(printf '%s\n' "$@" | sort)
    actual=$(defined_symbols "$PHONE/$file")
    [ "$actual" = "$want" ] || fail "$file exports [$(echo $actual)], not [$(echo $want)]"
}
check_exports lib/hw/lights.$BOARD.so HMI init_globals LCD_BACKLIGHT_FILE BUTTON_FILE AMBER_LED_FILE \
    GREEN_LED_FILE AMBER_BLINK_FILE GREEN_BLINK_FILE
check_exports lib/hw/copybit.$BOARD.so HMI \
    _Z29convert_yuv_orvane_to_yuv_q2xP16private_handle_tPK15copybit_image_t \
    _Z29convert_yuv_q2x_to_yuv_orvaneP16private_handle_tPK15copybit_image_t \
    _Z23convertYV12toYCrCb420SPPK15copybit_image_tP16private_handle_t

LIBC=$SYSROOT/lib/$MULTIARCH
# A program exports nothing of its own: only data of its libraries that it holds a copy of.
check_program_exports() {
    local file=$1; shift
    local own
    own=$(comm -23 <(defined_symbols "$PHONE/$file") <(for library in "$@"; do defined_symbols "$library"; done | sort -u))
    [ -z "$own" ] || fail "$file exports [$(echo $own)]"
}
check_program_exports bin/agent "$LIBC/libc.so.6" "$LIBC/libdbus-1.so.3"
check_program_exports bin/service "$LIBC/libc.so.6" "$SDK/lib/libbinder.so" "$SDK/lib/libutils.so"

# Run them with nothing on the library path but the SDK's libraries and the sysroot's C library (and,
# for agent, libdbus with what it needs). No GNU C++ runtime is there to be found.
work=$(mktemp -d /tmp/orvane-phone-check.XXXXXX)
manager=""
cleanup() { [ -z "$manager" ] || kill "$manager" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
mkdir "$work/libc" "$work/dbus"
for name in libc.so.6 "$LOADER"; do ln -s "$(readlink -f "$LIBC/$name")" "$work/libc/$name"; done
add_with_dependencies() {
    local name=$1
    case $name in libc.so.6|"$LOADER") return ;; esac
    [ -e "$work/dbus/$name" ] && return
    local file="" folder
    for folder in "$SYSROOT/lib/$MULTIARCH" "$SYSROOT/usr/lib/$MULTIARCH"; do
        if [ -z "$file" ] && [ -e "$folder/$name" ]; then file=$folder/$name; fi
    done
    [ -n "$file" ] || fail "the sysroot has no $name"
    ln -s "$(readlink -f "$file")" "$work/dbus/$name"
    local dependency
    for dependency in $(needed "$file"); do add_with_dependencies "$dependency"; done
}
add_with_dependencies libdbus-1.so.3

# Natively the loader still finds this machine's own libraries after these; there the ELF checks above
# are the proof, and the runs show the installed files work.
phone_run() {
    local library_path=$1; shift
    "${EMULATOR[@]}" "$work/libc/$LOADER" --inhibit-cache --library-path "$library_path" "$@"
}

out=$(phone_run "$SDK/lib:$work/libc" "$HW_OPEN" "$PHONE/lib/hw" "$BOARD" lights backlight buttons battery \
    notifications attention) || fail "the lights module did not load or open: $out"
echo "$out"
out=$(phone_run "$SDK/lib:$work/libc" "$HW_OPEN" "$PHONE/lib/hw" "$BOARD" copybit copybit) ||
    fail "the copybit module did not load or open: $out"
echo "$out"

out=$(phone_run "$work/dbus:$work/libc" "$PHONE/bin/agent" -h) || fail "agent -h failed: $out"
echo "$out" | head -n 1 | grep -q '^Bluetooth agent ver ' || fail "agent -h printed: $out"
echo "agent -h: $(echo "$out" | head -n 1)"

export ORVANE_SERVICE_MANAGER=$work/servicemanager
"$SERVICEMANAGER" power org.orvane.os.IPowerManager echo vibrator org.orvane.os.IVibratorService echo \
    >"$work/ready" &
manager=$!
for _ in $(seq 100); do grep -q ready "$work/ready" 2>/dev/null && break; sleep 0.05; done
out=$(phone_run "$SDK/lib:$work/libc" "$PHONE/bin/service" list) || fail "service list failed: $out"
expected_list="Found 2 services:
0	power: [org.orvane.os.IPowerManager]
1	vibrator: [org.orvane.os.IVibratorService]"
[ "$out" = "$expected_list" ] || fail "service list printed:
$out"
echo "service list: the stand-in manager's 2 services with their descriptors"
echo "phone install check ($ABI): passed"
