# The Orvane SDK's libraries as imported targets, wherever the SDK lies (its paths follow this file):
#   find_package(OrvaneSDK REQUIRED), with CMAKE_PREFIX_PATH naming the SDK
#   orvane::devkit    the module loader and the simulated kernel, with the modules' records
#   orvane::memalloc  the graphics-memory allocator
#   orvane::log       the logging library
get_filename_component(_orvane_sdk "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET orvane::devkit)
  foreach(library log memalloc simkernel)
    add_library(orvane::${library} SHARED IMPORTED)
    set_target_properties(orvane::${library} PROPERTIES IMPORTED_LOCATION "${_orvane_sdk}/lib/lib${library}.so"
      INTERFACE_INCLUDE_DIRECTORIES "${_orvane_sdk}/include")
  endforeach()
  add_library(orvane::module_loader STATIC IMPORTED)
  set_target_properties(orvane::module_loader PROPERTIES IMPORTED_LOCATION "${_orvane_sdk}/lib/libmodule_loader.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_orvane_sdk}/include" INTERFACE_LINK_LIBRARIES "${CMAKE_DL_LIBS}")
  add_library(orvane::devkit INTERFACE IMPORTED)
  set_target_properties(orvane::devkit PROPERTIES INTERFACE_LINK_LIBRARIES "orvane::module_loader;orvane::simkernel")
endif()
unset(_orvane_sdk)
