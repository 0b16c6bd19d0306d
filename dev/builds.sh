# shellcheck shell=bash
# Configures and builds one CMake preset, and the two builds most commands need: native and armhf
# (cross-compiled against the armhf sysroot, its tests run under qemu-user); and the arm64 build that
# proves the product builds for a development machine on 64-bit ARM.
# Needs: packages.sh and sysroots.sh sourced; the package lists and paths set by dev.sh.

build() {
    local preset=$1
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
}

native() {
    install_missing "${NATIVE_PACKAGES[@]}"
    build native
}

armhf() {
    armhf_prerequisites
    build armhf
}

# What the armhf build needs before it starts: the cross compilers, and the sysroot.
armhf_prerequisites() {
    install_missing "${CROSS_PACKAGES[@]}"
    make_sysroot armhf "$SYSROOT" "$SYSROOT_PACKAGES"
}

# The product (four deliverables and the stand-ins they link) and the blit module's tests, for arm64.
arm64() {
    install_missing "${ARM64_PACKAGES[@]}"
    make_sysroot arm64 "$SYSROOT_ARM64" "$SYSROOT_ARM64_PACKAGES"
    build arm64
}

# ccache_counts: the compiler cache's hits and misses so far on this machine, "HITS MISSES" (0 0 where
# there is no ccache yet).
ccache_counts() {
    if ! command -v ccache >/dev/null; then
        echo "0 0"
        return 0
    fi
    ccache --print-stats 2>/dev/null | awk '
        $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
        $1 == "cache_miss" { misses += $2 }
        END { print hits + 0, misses + 0 }'
}

# record_cache_rate BEFORE: a line of the table (not an item) with the share of this run's compilations
# that came from the cache, BEFORE being ccache_counts at its start: a warm run says so.
record_cache_rate() {
    local before_hits before_misses hits misses
    read -r before_hits before_misses <<<"$1"
    read -r hits misses < <(ccache_counts)
    # shellcheck disable=SC2034  # read by record
    ITEM_STARTED=$EPOCHSECONDS
    hits=$((hits - before_hits))
    misses=$((misses - before_misses))
    if [ $((hits + misses)) -eq 0 ]; then
        record "compiler cache" info 0 0 0 "no compilation"
    else
        record "compiler cache" info 0 0 0 \
            "$hits of $((hits + misses)) compilations from the cache ($((100 * hits / (hits + misses)))%)"
    fi
}
