# Debian's arm64 (aarch64) cross compiler against a self-contained arm64 sysroot (made by dev.sh): the
# product for a development machine on 64-bit ARM, with the blit module's conversion tests run under
# qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

include(${CMAKE_CURRENT_LIST_DIR}/sysroot.cmake)
orvane_sysroot(ORVANE_ARM64_SYSROOT sysroot-arm64 aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L "${ORVANE_ARM64_SYSROOT}")
