# Debian's armhf cross compiler against a self-contained armhf sysroot (made by dev.sh), with the
# suite run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)

if(NOT ORVANE_ARMHF_SYSROOT)
  if(DEFINED ENV{ORVANE_ARMHF_SYSROOT})
    set(ORVANE_ARMHF_SYSROOT "$ENV{ORVANE_ARMHF_SYSROOT}")
  else()
    get_filename_component(ORVANE_ARMHF_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../.cache/sysroot-armhf" ABSOLUTE)
  endif()
endif()
set(ORVANE_ARMHF_SYSROOT "${ORVANE_ARMHF_SYSROOT}" CACHE PATH "armhf sysroot")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANE_ARMHF_SYSROOT)

set(CMAKE_SYSROOT "${ORVANE_ARMHF_SYSROOT}")
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L "${ORVANE_ARMHF_SYSROOT}")

set(CMAKE_FIND_ROOT_PATH "${ORVANE_ARMHF_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must read the sysroot's files, or the host's libdbus is picked.
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${ORVANE_ARMHF_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${ORVANE_ARMHF_SYSROOT}/usr/lib/arm-linux-gnueabihf/pkgconfig:${ORVANE_ARMHF_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
