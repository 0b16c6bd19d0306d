#!/usr/bin/env bash
# Checks an install of the deliverables as the phone would take it, read from the ELF files.
#   check_phone_install.sh ABI BUILD SDK SYSROOT BOARD HW_OPEN SERVICEMANAGER
# ABI: armhf (the phone's, run under qemu, with size budgets) or native (this machine's, sizes reported);
# BUILD: the build folder of the deliverables, which is installed here three ways (runtime stripped,
# runtime as built, debug); SDK: the platform SDK it was built against; SYSROOT: the root whose C library
# plays the platform's (/ natively); HW_OPEN: the loader probe of that ABI; SERVICEMANAGER: a (native)
# stand-in service manager. Fails with a message naming the first thing that is wrong.
set -euo pipefail
ABI=${1:?} BUILD=${2:?} SDK=${3:?} SYSROOT=${4:?} BOARD=${5:?} HW_OPEN=${6:?} SERVICEMANAGER=${7:?}
case $ABI in
    armhf) MULTIARCH=arm-linux-gnueabihf LOADER=ld-linux-armhf.so.3 EMULATOR=(qemu-arm) TOOLS=arm-linux-gnueabihf- ;;
    native) MULTIARCH=$(gcc -print-multiarch) LOADER=$(basename "$(readelf -l /bin/sh | sed -n 's/.*interpreter: \(.*\)\]/\1/p')") EMULATOR=() TOOLS= ;;
    *) echo "check_phone_install.sh: ABI is armhf or native" >&2; exit 2 ;;
esac
SOURCE=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(realpath "$BUILD") SDK=$(realpath "$SDK") SYSROOT=$(realpath "$SYSROOT")

fail() { echo "phone install check: $*" >&2; exit 1; }

work=$(mktemp -d -t orvane-phone-check.XXXXXX)
manager=""
cleanup() { [ -z "$manager" ] || kill "$manager" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

# Product code reaches the platform by its SDK header names only.
if grep -rn --include='*.h' --include='*.cpp' '#include "platform/' \
        "$SOURCE"/{hwmodule,agent,blitmod,service,ledmod} | grep -v '/tests/'; then
    fail "product code above includes the platform by a repository path"
fi

DESTDIR=$work/root cmake --install "$BUILD" --component runtime --prefix /system --strip >/dev/null
DESTDIR=$work/plain cmake --install "$BUILD" --component runtime --prefix /system >/dev/null
DESTDIR=$work/debug cmake --install "$BUILD" --component debug --prefix /system >/dev/null
PHONE=$work/root/system
DEBUG=$work/debug/system/lib/debug

# Each installed file, and the build output it comes from.
declare -A BUILT=([bin/agent]=bin/agent [bin/service]=bin/service [lib/hw/copybit.$BOARD.so]=lib/blitmod.so
    [lib/hw/lights.$BOARD.so]=lib/ledmod.so)
FILES=(bin/agent bin/service "lib/hw/copybit.$BOARD.so" "lib/hw/lights.$BOARD.so")

expected_files=$(printf '%s\n' "${FILES[@]}" | sort)
for root in "$work/root/system" "$work/plain/system"; do
    actual_files=$(cd "$root" && find . -mindepth 1 ! -type d | sed 's|^\./||' | sort)
    [ "$actual_files" = "$expected_files" ] || fail "the runtime install holds
$actual_files
instead of
$expected_files"
done

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort; }
defined_symbols() { nm -D --defined-only "$1" | awk '{ sub(/@.*/, "", $3); print $3 }' | sort -u; }
sections() { readelf -SW "$1" 2>/dev/null | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) .*/\1/p'; }
build_id() { readelf -n "$1" 2>/dev/null | sed -n 's/.*Build ID: \([0-9a-f]*\)/\1/p'; }

# Stripped with --strip, as built without it.
for file in "${FILES[@]}"; do
    if sections "$PHONE/$file" | grep -qE '^(\.symtab|\.debug_.*)$'; then fail "$file is not stripped by --strip"; fi
    sections "$work/plain/system/$file" | grep -qx .debug_info || fail "$file lost its debug information without --strip"
done

# No code of the C++ runtime, libsupc++ or the unwinder, looked for among all the symbols of the build
# outputs; no exception tables; no thread-local storage.
RUNTIME_SYMBOLS='^(_Unwind_|__gnu_unwind_|__gxx_personality_|__aeabi_unwind_cpp_pr|__cxa_throw|__cxa_begin_catch|__cxa_guard_|__cxa_get_globals|cplus_demangle|d_print|_ZSt|_ZNSt|_ZNKSt|_ZN9__gnu_cxx|_ZN10__cxxabiv1)'
for file in "${FILES[@]}"; do
    built=$BUILD/${BUILT[$file]}
    runtime=$(nm "$built" | awk '{ print $NF }' | grep -E "$RUNTIME_SYMBOLS" | sort -u || true)
    [ -z "$runtime" ] || fail "${BUILT[$file]} holds the C++ runtime: $(echo $runtime | cut -c1-300)"
    if sections "$built" | grep -qx .gcc_except_table; then fail "${BUILT[$file]} has exception tables"; fi
    if readelf -lW "$PHONE/$file" | grep -qE '^ *TLS '; then fail "$file has a thread-local storage segment"; fi
done

# NEEDED: exactly the deliverable's own libraries and the C library.
check_needed() {
    local file=$1; shift
    local want actual
    want=$(printf '%s\n' "$@" libc.so.6 | sort)
    actual=$(needed "$PHONE/$file")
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

# Sizes as installed with --strip; on the phone's ABI each has a budget.
within_budget=()
[ "$ABI" = armhf ] && within_budget=(--within-budget)
"$SOURCE/packaging/deliverable_sizes.sh" "${within_budget[@]}" "$ABI=$BUILD" || fail "deliverables over their budget"

# Each file has a GNU build ID, and the debug install holds its debug information under that ID.
for file in "${FILES[@]}"; do
    id=$(build_id "$PHONE/$file")
    [ -n "$id" ] || fail "$file carries no GNU build ID"
    debug_file=$DEBUG/.build-id/${id:0:2}/${id:2}.debug
    [ -f "$debug_file" ] || fail "no debug file $debug_file for $file"
    [ "$(build_id "$debug_file")" = "$id" ] || fail "$debug_file has another build ID than $file"
    sections "$debug_file" | grep -qx .debug_info || fail "$debug_file holds no debug information"
done
[ "$(find "$DEBUG" -type f | wc -l)" -eq "${#FILES[@]}" ] || fail "the debug install holds other files: $(find "$DEBUG" -type f)"

# An address in a stripped module, as a crash report would give it, resolved on its debug file: the
# exported function is named, with a source file and line.
resolve_export() {
    local file=$1 function=$2 value address id lines
    value=$(nm -D --defined-only "$PHONE/$file" | awk -v name="$function" '$3 == name && $2 == "T" { print $1 }')
    [ -n "$value" ] || fail "$file exports no function $function"
    address=$(printf '0x%x' $(( 16#$value & ~1 )))  # a Thumb function's symbol has bit 0 set
    id=$(build_id "$PHONE/$file")
    lines=$("${TOOLS}addr2line" -f -e "$DEBUG/.build-id/${id:0:2}/${id:2}.debug" "$address")
    [ "$(echo "$lines" | sed -n 1p)" = "$function" ] && echo "$lines" | sed -n 2p | grep -qE '\.cpp:[0-9]+$' ||
        fail "$address in $file resolves to: $lines"
    echo "$file $address: $(echo $lines)"
}
resolve_export "lib/hw/lights.$BOARD.so" init_globals
resolve_export "lib/hw/copybit.$BOARD.so" _Z23convertYV12toYCrCb420SPPK15copybit_image_tP16private_handle_t

# The phone's build gives what docs/building-for-the-phone.md shows for its example crash address.
if [ "$ABI" = armhf ]; then
    doc=$SOURCE/docs/building-for-the-phone.md
    example_address=$(sed -n 's/^arm-linux-gnueabihf-addr2line -f -e .* \(0x[0-9a-f]*\)$/\1/p' "$doc")
    # The lines of the first code block after "prints:".
    example_printed=$(awk '/^prints:$/ { seen = 1; next }
        seen && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "$doc")
    [ -n "$example_address" ] && [ -n "$example_printed" ] || fail "$doc shows no addr2line example"
    id=$(build_id "$PHONE/lib/hw/lights.$BOARD.so")
    printed=$("${TOOLS}addr2line" -f -e "$DEBUG/.build-id/${id:0:2}/${id:2}.debug" "$example_address")
    [ "$printed" = "$example_printed" ] ||
        fail "the documented example $example_address now prints ${printed//$'\n'/ }, not ${example_printed//$'\n'/ }"
    echo "documented example $example_address: ${printed//$'\n'/ }"
fi

# No path of the build machine: neither the sources' nor the build folder's.
while IFS= read -r -d '' file; do
    for place in "$SOURCE" "$BUILD"; do
        if grep -qaF "$place" "$file"; then fail "${file#"$work"/} holds the path $place"; fi
    done
done < <(find "$work/root" "$work/plain" "$work/debug" -type f -print0)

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

export ORVANE_SERVICE_MANAGER=@${work##*/}-servicemanager  # an abstract socket: any TMPDIR will do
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
