# Debian's armhf cross compiler against a self-contained armhf sysroot (made by dev.sh), with the
# suite run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)

include(${CMAKE_CURRENT_LIST_DIR}/sysroot.cmake)
orvane_sysroot(ORVANE_ARMHF_SYSROOT sysroot-armhf arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L "${ORVANE_ARMHF_SYSROOT}")
