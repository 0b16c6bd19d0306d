# shellcheck shell=bash
# Makes self-contained Debian sysroots (armhf for the phone's ABI, i386 for the 32-bit fuzzers, arm64,
# and a bench-only armhf one) once per machine, in the user's cache folder, and links each into the
# clone's .cache/ where the toolchain files look.
# Needs: mmdebstrap, the machine's mirror (packages.sh).

# Library symlinks in the packages are absolute (/lib/...); inside a sysroot they must point into it.
relink_sysroot() {
    local sysroot=$1
    find "$sysroot/usr/lib" -type l -lname '/*' | while read -r link; do
        local target
        target=$sysroot$(readlink "$link")
        if [ -e "$target" ]; then ln -sfr "$target" "$link"; fi
    done
}

# make_sysroot ARCH LINK PACKAGES: a sysroot of Debian 12's PACKAGES (comma-separated) for ARCH, made
# once per machine in MACHINE_CACHE, keyed by what it holds, and LINK (in the clone's .cache/) pointing
# at it. It is marked complete only once made whole, and only a complete one is used; two runs that need
# the same one at once take turns.
make_sysroot() {
    local arch=$1 link=$2 packages=$3 key store
    if [ -d "$link" ] && [ ! -L "$link" ]; then  # one the clone made for itself before
        [ -f "$link/.complete" ] && return 0
        rm -rf "$link"
    fi
    key=$(printf '%s\n' "$arch" bookworm "$packages" | sha256sum | cut -c1-16)
    store=$MACHINE_CACHE/sysroot-$arch-bookworm-$key
    mkdir -p "$MACHINE_CACHE" "$(dirname "$link")"
    (
        flock 9
        [ -f "$store/.complete" ] && exit 0
        echo "== making the $arch sysroot in $store"
        local mirror partial=$store.partial
        mirror=$(apt_mirror)
        rm -rf "$store" "$partial"
        # Extracting packages needs no chroot: chrootless works for root and for a user alike (a user's
        # run, left to pick a mode, found none).
        if ! mmdebstrap --quiet --mode=chrootless --arch="$arch" --variant=extract --include="$packages" \
                bookworm "$partial" "deb $mirror bookworm main" || ! relink_sysroot "$partial"; then
            rm -rf "$partial"
            echo "== the $arch sysroot could not be made" >&2
            exit 1
        fi
        touch "$partial/.complete"
        mv "$partial" "$store"
    ) 9>"$store.lock"
    ln -sfn "$store" "$link"
}
