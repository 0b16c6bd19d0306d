# Debian's armhf cross compiler against a self-contained armhf sysroot (made by dev.sh), with the
# suite run under qemu-user.
include(${CMAKE_CURRENT_LIST_DIR}/sysroot.cmake)
orvane_cross_toolchain(armv7l arm-linux-gnueabihf qemu-arm ORVANE_ARMHF_SYSROOT sysroot-armhf)
