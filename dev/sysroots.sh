# shellcheck shell=bash
# Makes self-contained Debian sysroots (armhf for the phone's ABI, i386 for the 32-bit fuzzers, arm64,
# and a bench-only armhf one) once per machine, in the user's cache folder, and links each into the
# clone's .cache/ where the toolchain files look.
# Needs: mmdebstrap, the machine's mirror (packages.sh).

# Library symlinks in the packages are absolute (/lib/...); inside a sysroot they must point into it.
# Fails at the first link it cannot make, or where it cannot list them.
relink_sysroot() {
    local sysroot=$1 links link target
    links=$(find "$sysroot/usr/lib" -type l -lname '/*') || return 1
    while read -r link; do
        [ -n "$link" ] || continue
        target=$sysroot$(readlink "$link")
        if [ -e "$target" ]; then ln -sfr "$target" "$link" || return 1; fi
    done <<<"$links"
}

# make_sysroot ARCH LINK PACKAGES: a sysroot of Debian 12's PACKAGES (comma-separated) for ARCH, made
# once per machine in MACHINE_CACHE, keyed by what it holds, and LINK (in the clone's .cache/) pointing
# at it. It is marked complete, with its key, only once made whole, and only a complete one is used; two
# runs that need the same one at once take turns.
make_sysroot() {
    local arch=$1 link=$2 packages=$3 key store
    key=$(printf '%s\n' "$arch" bookworm "$packages" | sha256sum | cut -c1-16)
    # One the clone made for itself before the machine's cache existed: used only while it holds today's
    # package list (its mark says which it was made of), else replaced by the machine's.
    if [ -d "$link" ] && [ ! -L "$link" ]; then
        [ "$(cat "$link/.complete" 2>/dev/null)" = "$key" ] && return 0
        echo "== the clone's own $arch sysroot holds another package list: the machine's is used instead"
        rm -rf "$link"
    fi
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
        echo "$key" >"$partial/.complete"
        mv "$partial" "$store"
    ) 9>"$store.lock" || return 1
    ln -sfn "$store" "$link"
}
