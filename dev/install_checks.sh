# shellcheck shell=bash
# Checks both installs as the phone takes them, from their ELF files, and run with nothing but the SDK
# and the C library: the native build's, and the phone's view of the armhf build (its stand-ins installed
# as an SDK, the product alone built against that SDK in a fresh folder, no tests, no stand-ins, run
# under qemu). Then the phone's build is made a second time from a copy of the tree elsewhere and
# compared byte for byte.
# Needs: the native and armhf builds; packaging/ (the checks themselves); the armhf sysroot.

# The native build installed as an integrator would (build/stage): `./dev.sh demo` tours it.
stage_native() {
    packaging/stage_install.sh "$ROOT/build" "$ROOT/build/stage"
}

PHONE_STAGE=$ROOT/build-phone/stage
PHONE_BOARD=default

install_checks() {
    stage_native
    packaging/check_phone_install.sh native "$ROOT/build" "$STAGE_SDK" / default \
        "$ROOT/build/platform/bin/hw_open" "$ROOT/build/platform/bin/servicemanager"

    rm -rf "$ROOT/build-phone"
    echo "== phone install: product alone against the armhf SDK"
    cmake --install "$ROOT/build-armhf" --component sdk --prefix "$PHONE_STAGE/sdk" >/dev/null
    export ORVANE_ARMHF_SYSROOT=$SYSROOT
    packaging/product_build.sh "$ROOT" "$ROOT/build-phone/product" "$PHONE_STAGE/sdk" "$PHONE_BOARD"
    packaging/check_phone_install.sh armhf "$ROOT/build-phone/product" "$PHONE_STAGE/sdk" "$SYSROOT" \
        "$PHONE_BOARD" "$ROOT/build-armhf/platform/bin/hw_open" "$ROOT/build/platform/bin/servicemanager"
}

# After install_checks, which made the phone's build once.
reproducibility_check() {
    echo "== phone install: the same product built again from a copy of the tree elsewhere"
    export ORVANE_ARMHF_SYSROOT=$SYSROOT
    packaging/check_reproducible.sh "$ROOT/build-phone/product" "$PHONE_STAGE/sdk" "$PHONE_BOARD"
}
