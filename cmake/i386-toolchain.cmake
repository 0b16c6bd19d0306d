# clang for the 32-bit x86 ABI (i386) against a self-contained i386 sysroot made by dev.sh: the fuzzers'
# 32-bit build, where size_t has 32 bits as on the phone. The programs run natively where the kernel
# runs i386 programs, otherwise under qemu-i386 (dev/i386_runner.sh decides).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

include(${CMAKE_CURRENT_LIST_DIR}/sysroot.cmake)
orvane_sysroot(ORVANE_I386_SYSROOT sysroot-i386 i386-linux-gnu)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET i386-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET i386-linux-gnu)

# The programs run with the sysroot's dynamic loader and libraries (found
# through an RPATH, which also serves the libraries' own dependencies), whatever 32-bit libraries the
# machine itself has or lacks. Appended, so that a preset's own linker flags stay.
set(i386_libraries "${ORVANE_I386_SYSROOT}/lib/i386-linux-gnu:${ORVANE_I386_SYSROOT}/usr/lib/i386-linux-gnu")
set(i386_run_flags "-Wl,--dynamic-linker=${ORVANE_I386_SYSROOT}/lib/i386-linux-gnu/ld-linux.so.2 -Wl,--disable-new-dtags -Wl,-rpath,${i386_libraries}")
if(NOT CMAKE_EXE_LINKER_FLAGS MATCHES "--dynamic-linker")
  set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} ${i386_run_flags}")
endif()
