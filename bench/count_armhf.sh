#!/usr/bin/env bash
# Guest instructions of the blit module's hot work on armhf, counted exactly by qemu-user: with
# -singlestep every translation block is one instruction and -d nochain,exec logs each one executed.
# blit_count marks each measured call with count_mark(); the instructions between two marks are the
# call's, less the marks' own cost (an empty pair measured first).
#   bench/count_armhf.sh BUILD_ARMHF BENCH_SYSROOT
# BENCH_SYSROOT: an armhf root with the C library and Debian's libyuv0, as shipped. The module finds the
# platform's libraries in the build's platform folder (it carries no library path of its own).
set -euo pipefail
BUILD=${1:?usage: count_armhf.sh BUILD_ARMHF BENCH_SYSROOT}
ROOT=${2:?usage: count_armhf.sh BUILD_ARMHF BENCH_SYSROOT}
PROGRAM=$BUILD/bench/blit_count
MODULE=$BUILD/lib/blitmod.so
LIBYUV=/usr/lib/arm-linux-gnueabihf/libyuv.so.0
SIZES=(640x480 1000x750 1920x1080)
symbol=$(nm "$PROGRAM" | awk '$3 == "count_mark" { print $1 }')
[ -n "$symbol" ] || { echo "no count_mark in $PROGRAM" >&2; exit 1; }
# A Thumb function's symbol has bit 0 set; the trace shows the instruction's address.
MARK=$(printf '%08x' $(( 16#$symbol & ~1 )))
work=$(mktemp -d -t orvane-count.XXXXXX)
trap 'rm -rf "$work"' EXIT

# count CPU NAME WORK SIZE...: runs the list on that CPU; writes "WORK SIZE BYTES INSTRUCTIONS" lines.
count() {
    local cpu=$1 name=$2; shift 2
    qemu-arm -L "$ROOT" -E LD_LIBRARY_PATH="$BUILD/platform" -cpu "$cpu" -singlestep -d nochain,exec -D /dev/stdout \
            "$PROGRAM" "$MODULE" "$LIBYUV" "$@" 2>"$work/$name.list" |
        awk -v mark="$MARK" '
            /^Trace/ {
                split($4, fields, "/")
                if (fields[2] == mark) {
                    if (on) { print n; on = 0 } else { on = 1; n = 0 }
                    next
                }
                if (on) n++
            }' >"$work/$name.counts"
    paste -d' ' "$work/$name.list" "$work/$name.counts" >"$work/$name"
}

conversions=() stretches=()
for size in "${SIZES[@]}"; do
    conversions+=(yv12 "$size" yv12-memcpy "$size" yv12-libyuv "$size" layout "$size" layout-memcpy "$size")
done
for rects in 1 12 13 100; do stretches+=(stretch "$rects"); done
echo "counting on a CPU with NEON (cortex-a15) and one without (cortex-r5f); this takes a few minutes" >&2
count cortex-a15 neon "${conversions[@]}" "${stretches[@]}"
count cortex-r5f plain "${conversions[@]}"

# per_byte FILE WORK SIZE: instructions a written byte, the marks' own cost taken off.
per_byte() {
    awk -v work="$2" -v size="$3" '
        $1 == "marks" { marks = $4 }
        $1 == work && $2 == size { printf "%.3f", ($4 - marks) / $3 }' "$work/$1"
}
per_call() {
    awk -v rects="$2" '
        $1 == "marks" { marks = $4 }
        $1 == "stretch" && $2 == rects { printf "%.0f", ($4 - marks) / rects }' "$work/$1"
}

echo
echo "armhf under qemu-user: guest instructions per output byte (exact counts)"
echo "YV12 -> YCrCb 4:2:0 semi-planar"
printf '%-10s %9s %9s %9s %11s %11s\n' "" "ours" "memcpy" "libyuv" "ours/memcpy" "ours/libyuv"
for cpu in neon plain; do
    [ $cpu = neon ] && echo "  CPU with NEON (cortex-a15): NEON rows" || echo "  CPU without NEON (cortex-r5f): the rows it runs"
    for size in "${SIZES[@]}"; do
        ours=$(per_byte $cpu yv12 "$size") copy=$(per_byte $cpu yv12-memcpy "$size") lib=$(per_byte $cpu yv12-libyuv "$size")
        awk -v size="$size" -v ours="$ours" -v copy="$copy" -v lib="$lib" \
            'BEGIN { printf "%-10s %9s %9s %9s %11.2f %11.2f\n", size, ours, copy, lib, ours / copy, ours / lib }' 
    done
done
echo "Platform layout -> 2-D core layout, format 0x11 (per picture byte)"
printf '%-10s %9s %9s %11s\n' "" "ours" "memcpy" "ours/memcpy"
for cpu in neon plain; do
    [ $cpu = neon ] && echo "  CPU with NEON (cortex-a15)" || echo "  CPU without NEON (cortex-r5f)"
    for size in "${SIZES[@]}"; do
        ours=$(per_byte $cpu layout "$size") copy=$(per_byte $cpu layout-memcpy "$size")
        awk -v size="$size" -v ours="$ours" -v copy="$copy" \
            'BEGIN { printf "%-10s %9s %9s %11.2f\n", size, ours, copy, ours / copy }' 
    done
done
echo "stretch, driver stubbed (instructions per kept clip rectangle)"
for rects in 1 12 13 100; do printf '%4d rectangles %8s\n' "$rects" "$(per_call neon "$rects")"; done
