# Debian's arm64 (aarch64) cross compiler against a self-contained arm64 sysroot (made by dev.sh): the
# product for a development machine on 64-bit ARM, with the blit module's conversion tests run under
# qemu-user. The processor is named "arm64", as some toolchains name it (an arm64 machine's own build
# names it "aarch64"), so that the CPU tests in the build files are shown to take both names for AArch64.
include(${CMAKE_CURRENT_LIST_DIR}/sysroot.cmake)
orvane_cross_toolchain(arm64 aarch64-linux-gnu qemu-aarch64 ORVANE_ARM64_SYSROOT sysroot-arm64)
