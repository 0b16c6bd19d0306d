# shellcheck shell=bash
# Makes self-contained Debian sysroots (armhf for the phone's ABI, i386 for the 32-bit fuzzers, and a
# bench-only armhf one) in .cache/, once each.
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

# make_sysroot ARCH DIR PACKAGES: a sysroot of Debian 12's PACKAGES (comma-separated) for ARCH in DIR.
make_sysroot() {
    local arch=$1 sysroot=$2 packages=$3 mirror
    [ -f "$sysroot/.complete" ] && return 0
    echo "== making the $arch sysroot in $sysroot"
    mirror=$(apt_mirror)
    rm -rf "$sysroot"
    mkdir -p "$(dirname "$sysroot")"
    # Marked complete only once made whole, whatever errexit's state where this runs.
    if ! mmdebstrap --quiet --arch="$arch" --variant=extract --include="$packages" \
            bookworm "$sysroot" "deb $mirror bookworm main" || ! relink_sysroot "$sysroot"; then
        rm -rf "$sysroot"
        echo "== the $arch sysroot could not be made" >&2
        return 1
    fi
    touch "$sysroot/.complete"
}
