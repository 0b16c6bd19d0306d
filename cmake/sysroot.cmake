# What both cross toolchains share: a self-contained Debian sysroot made by dev.sh in .cache/FOLDER (or
# named by the cache or environment VARIABLE), searched for libraries and headers alone, with
# pkg-config reading its files (otherwise the host's libdbus is picked). MULTIARCH is its library
# folder's name (arm-linux-gnueabihf, aarch64-linux-gnu, i386-linux-gnu).
macro(orvane_sysroot variable folder multiarch)
  if(NOT ${variable})
    if(DEFINED ENV{${variable}})
      set(${variable} "$ENV{${variable}}")
    else()
      get_filename_component(${variable} "${CMAKE_CURRENT_LIST_DIR}/../.cache/${folder}" ABSOLUTE)
    endif()
  endif()
  set(${variable} "${${variable}}" CACHE PATH "${folder}")
  # Used by its real path: .cache/FOLDER links into the machine's cache, whose path holds no space or
  # quote, while a clone's folder may. Neither survives the compiler's report, from which CMake reads
  # the library folders (a space cut them short, and no library was found), nor pkg-config's output
  # (an apostrophe doubled the include folders). Read anew at every configure, so it follows the link.
  get_filename_component(${variable} "${${variable}}" REALPATH)
  set(CMAKE_LIBRARY_ARCHITECTURE ${multiarch})
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ${variable})

  set(CMAKE_SYSROOT "${${variable}}")
  set(CMAKE_FIND_ROOT_PATH "${${variable}}")
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

  set(ENV{PKG_CONFIG_SYSROOT_DIR} "${${variable}}")
  set(ENV{PKG_CONFIG_LIBDIR} "${${variable}}/usr/lib/${multiarch}/pkgconfig:${${variable}}/usr/share/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endmacro()

# A Debian cross toolchain (TRIPLE-gcc, TRIPLE-g++) for Linux on PROCESSOR against the sysroot above, its
# programs run under EMULATOR with the sysroot's libraries.
macro(orvane_cross_toolchain processor triple emulator variable folder)
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SYSTEM_PROCESSOR ${processor})
  orvane_sysroot(${variable} ${folder} ${triple})
  set(CMAKE_C_COMPILER ${triple}-gcc)
  set(CMAKE_CXX_COMPILER ${triple}-g++)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${emulator} -L "${${variable}}")
endmacro()
