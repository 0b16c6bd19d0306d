# How the deliverables (and the stand-ins of the platform libraries they load) are compiled, linked and
# installed. The phone has the platform's C library and no GNU C++ runtime, so code that goes onto it
# is built without one: no exceptions, no RTTI, no thread-safe statics (their guards can throw), no
# unwind tables (they call for the unwinder), and linked by the C driver, so that anything reaching for
# the C++ runtime fails to link instead of copying the runtime in. Each function and datum gets its own
# section, and the link drops what nothing uses.
set(ORVANE_BOARD "default" CACHE STRING "Board name in the installed hardware-module files (<id>.<board>.so)")

# No path of this machine in what is built: the sources, the build folder, the sysroot and the SDK are
# written under fixed names, so that two builds of one commit from different places give the same bytes.
# A debugger finds the sources again with a path substitution for ORVANE_SOURCE_NAME. (GCC tries the
# maps given last first, so the folders that may lie inside the sources come after them.)
set(ORVANE_SOURCE_NAME /usr/src/orvane)
set(ORVANE_PREFIX_MAPS -ffile-prefix-map=${PROJECT_SOURCE_DIR}=${ORVANE_SOURCE_NAME}
  -ffile-prefix-map=${CMAKE_BINARY_DIR}=${ORVANE_SOURCE_NAME}/build)
if(CMAKE_SYSROOT)
  list(APPEND ORVANE_PREFIX_MAPS -ffile-prefix-map=${CMAKE_SYSROOT}=)
endif()
if(ORVANE_PLATFORM_SDK)
  list(APPEND ORVANE_PREFIX_MAPS -ffile-prefix-map=${ORVANE_PLATFORM_SDK}=${ORVANE_SOURCE_NAME}-sdk)
endif()
if(ORVANE_COVERAGE)
  set(ORVANE_PREFIX_MAPS "")
endif()
# Every file of the build, tests and tools too, names the sources by those fixed names: a compiler cache
# shared by several clones (dev.sh's) may hand one clone an object compiled in another, and what it
# names must then be true for both.
add_compile_options(${ORVANE_PREFIX_MAPS})

function(orvane_phone_code target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
    -fno-asynchronous-unwind-tables -fno-unwind-tables -ffunction-sections -fdata-sections)
  # Fuzzed, our own code reports a wrap in unsigned arithmetic where it happens, even where the wrapped
  # value would then be refused; code that wraps on purpose says so (no_sanitize). The platform's
  # stand-ins, built as the phone builds, are not ours to check.
  get_target_property(folder ${target} SOURCE_DIR)
  if(ORVANE_FUZZ AND NOT folder MATCHES "^${PROJECT_SOURCE_DIR}/platform")
    target_compile_options(${target} PRIVATE -fsanitize=unsigned-integer-overflow)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "OBJECT_LIBRARY")
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,--build-id=sha1)
  # Sanitizer runtimes are C++ and come with their own link needs; only plain builds link as the phone.
  if(NOT ORVANE_SANITIZED)
    set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C)
    target_link_options(${target} PRIVATE -static-libgcc -Wl,--gc-sections -Wl,--as-needed)
  endif()
endfunction()

# Tools and test helpers of the development machine that must run with nothing but the C library and the
# platform's libraries: whatever C++ runtime they need is copied in and kept private.
function(orvane_runtime_self_contained target)
  if(NOT ORVANE_SANITIZED)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed
      -Wl,--exclude-libs,ALL)
  endif()
endfunction()

# The file's debug information beside it (FILE.debug, and its build ID in FILE.build-id), installed by
# the component "debug" where debuggers look it up by build ID: lib/debug/.build-id/NN/REST.debug.
function(orvane_debug_file target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${CMAKE_OBJCOPY} -DREADELF=${CMAKE_READELF}
      -DFILE=$<TARGET_FILE:${target}> -P ${PROJECT_SOURCE_DIR}/cmake/split_debug.cmake
    VERBATIM)
  install(CODE "
    file(READ \"$<TARGET_FILE:${target}>.build-id\" id)
    string(SUBSTRING \"\${id}\" 0 2 head)
    string(SUBSTRING \"\${id}\" 2 -1 rest)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/debug/.build-id/\${head}\" TYPE FILE
      RENAME \"\${rest}.debug\" FILES \"$<TARGET_FILE:${target}>.debug\")"
    COMPONENT debug)
endfunction()

# Deliverables carry no library search path, not even in the build tree, so that the installed bytes do
# not depend on where the build or the SDK was; whoever runs one from the build tree names the platform's
# libraries (LD_LIBRARY_PATH), as the phone's loader knows its own.
function(orvane_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    SKIP_BUILD_RPATH ON)
  orvane_phone_code(${target})
  orvane_debug_file(${target})
  install(TARGETS ${target} RUNTIME DESTINATION bin COMPONENT runtime)
endfunction()

# The platform finds a hardware module as lib/hw/<id>.<board>.so; the build keeps the module's own name.
function(orvane_hw_module target module_id)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    SKIP_BUILD_RPATH ON)
  # Sanitizer runtimes come with the program that loads the module, so only plain builds can insist
  # that a module leaves nothing undefined. A module is entered through HMI alone and has no static
  # constructors or destructors, so the C runtime's start-up files would only add their hooks (and
  # their imports) to it.
  if(NOT ORVANE_SANITIZED)
    target_link_options(${target} PRIVATE -Wl,--no-undefined -nostartfiles)
  endif()
  orvane_phone_code(${target})
  orvane_debug_file(${target})
  set(installed "${module_id}.${ORVANE_BOARD}.so")
  install(FILES $<TARGET_FILE:${target}> DESTINATION lib/hw RENAME ${installed} COMPONENT runtime)
  # Only install(TARGETS) honours --strip by itself.
  install(CODE "
    set(installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/hw/${installed}\")
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" \"\${installed}\" COMMAND_ERROR_IS_FATAL ANY)
    endif()"
    COMPONENT runtime)
endfunction()
