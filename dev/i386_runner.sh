# shellcheck shell=bash
# shellcheck disable=SC2034  # its settings are read by fuzz.sh
# Decides once how the 32-bit (i386) fuzz targets run on this machine: natively where the kernel runs
# i386 programs (unless ORVANE_I386_EMULATED=1), otherwise under the first qemu-i386 whose layout leaves
# the 32-bit sanitizer's shadow (0x20000000-0x3FFFFFFF) free, as fuzz/shadow_layout_probe checks. Debian
# 12's qemu-i386 maps the guest's stack and libraries there; Debian 13's lays a guest out as the kernel
# would, and its static build runs on Debian 12, so it is taken from the machine's mirror when needed,
# once per machine (MACHINE_CACHE).
# Needs: the i386 sysroot and the fuzz-i386 build (for the probe); launcher.sh and packages.sh sourced;
# mmdebstrap and qemu-user for the emulated path.
# Sets: I386_RUNNER (the prefix that starts a target), I386_EMULATED (1 or 0), I386_SKIPPED (the reason,
# where nothing sound runs them).

I386_RUNNER=()
I386_EMULATED=0
I386_SKIPPED=""

fetch_newer_qemu_i386() {
    [ -x "$QEMU_I386_NEWER" ] && return 0
    local work mirror
    mirror=$(apt_mirror) || return 1
    mkdir -p "$(dirname "$QEMU_I386_NEWER")"
    (
        flock 9
        [ -x "$QEMU_I386_NEWER" ] && exit 0
        # The package is extracted in the run's own folder, which goes however the run ends; only the one
        # program comes into the machine's cache. Extraction folders that runs before this way of doing
        # it left there, stopped half-way, go now (no other run is extracting: this one holds the lock).
        find "$(dirname "$QEMU_I386_NEWER")" -maxdepth 1 -type d -name "$(basename "$QEMU_I386_NEWER").??????" \
            -exec rm -rf {} +
        work=$(mktemp -d -p "$DEV_SCRATCH" qemu-i386.XXXXXX)
        echo "== fetching qemu-i386 from Debian 13's qemu-user-static"
        if mmdebstrap --quiet --mode=chrootless --variant=extract --include=qemu-user-static trixie "$work" \
                "deb $mirror trixie main" && [ -x "$work/usr/bin/qemu-i386" ]; then
            cp "$work/usr/bin/qemu-i386" "$QEMU_I386_NEWER.partial"
            mv "$QEMU_I386_NEWER.partial" "$QEMU_I386_NEWER"  # whole, or not there at all
        else
            echo "   the mirror did not give it"
        fi
        rm -rf "$work"
    ) 9>"$QEMU_I386_NEWER.lock"
    [ -x "$QEMU_I386_NEWER" ]
}

choose_i386_runner() {
    local probe=$ROOT/build-fuzz-i386/fuzz/shadow_layout_probe
    if [ "${ORVANE_I386_EMULATED:-0}" = 1 ]; then
        echo "== 32-bit fuzz targets: emulated, as ORVANE_I386_EMULATED=1 asks"
    elif "$SYSROOT_I386/lib/i386-linux-gnu/ld-linux.so.2" --version >/dev/null 2>&1; then
        choose_launcher build-fuzz-i386 "$probe"
        I386_RUNNER=("${LAUNCHER[@]}")
        echo "== 32-bit fuzz targets: run natively (this kernel runs i386 programs)"
        return 0
    else
        echo "== 32-bit fuzz targets: this kernel runs no i386 programs; they run emulated"
    fi
    I386_EMULATED=1
    local emulator layout
    layout=$(mktemp -p "$DEV_SCRATCH")
    for emulator in qemu-i386 "$QEMU_I386_NEWER"; do
        if [ "$emulator" = "$QEMU_I386_NEWER" ]; then fetch_newer_qemu_i386 || continue; fi
        if ASAN_OPTIONS=detect_leaks=0 timeout 120 "$emulator" "$probe" >"$layout" 2>&1; then
            I386_RUNNER=("$emulator")
            echo "   by $emulator ($("$emulator" --version | head -n 1))"
            rm -f "$layout"
            return 0
        fi
        echo "   not by $emulator ($("$emulator" --version 2>/dev/null | head -n 1)): it maps into the sanitizer's shadow"
        sed 's/^/     /' "$layout"
    done
    rm -f "$layout"
    I386_SKIPPED="no emulator here keeps the 32-bit sanitizer's shadow free of the program's mappings"
}
