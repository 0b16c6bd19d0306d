# Configures and builds one CMake preset, and the two builds most commands need: native and armhf
# (cross-compiled against the armhf sysroot, its tests run under qemu-user).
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
