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
    install_missing "${CROSS_PACKAGES[@]}"
    make_sysroot armhf "$SYSROOT" "$SYSROOT_PACKAGES"
    build armhf
}

# The product (four deliverables and the stand-ins they link) and the blit module's tests, for arm64.
arm64() {
    install_missing "${ARM64_PACKAGES[@]}"
    make_sysroot arm64 "$SYSROOT_ARM64" "$SYSROOT_ARM64_PACKAGES"
    build arm64
}
