# How the deliverables (and the stand-ins of the platform libraries they load) are linked and installed.
# The phone has the platform's C library and no GNU C++ runtime: whatever C++ or compiler support a file
# needs is linked into it and kept private, and nothing else is pulled in.
set(ORVANE_BOARD "default" CACHE STRING "Board name in the installed hardware-module files (<id>.<board>.so)")

function(orvane_runtime_self_contained target)
  if(NOT ORVANE_SANITIZED)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed
      -Wl,--exclude-libs,ALL)
  endif()
endfunction()

function(orvane_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  orvane_runtime_self_contained(${target})
  install(TARGETS ${target} RUNTIME DESTINATION bin COMPONENT runtime)
endfunction()

# The platform finds a hardware module as lib/hw/<id>.<board>.so; the build keeps the module's own name.
function(orvane_hw_module target module_id)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # Sanitizer runtimes come with the program that loads the module, so only plain builds can insist
  # that a module leaves nothing undefined.
  if(NOT ORVANE_SANITIZED)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  orvane_runtime_self_contained(${target})
  set(installed "${module_id}.${ORVANE_BOARD}.so")
  install(FILES $<TARGET_FILE:${target}> DESTINATION lib/hw RENAME ${installed} COMPONENT runtime)
  # install(FILES) copies the build tree's library search path along; the phone's loader must not see it.
  install(CODE "file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/hw/${installed}\")"
    COMPONENT runtime)
endfunction()
