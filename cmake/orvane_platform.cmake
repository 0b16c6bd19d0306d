# The platform the deliverables link: the targets orvane::log, orvane::memalloc, orvane::binder and
# orvane::utils. By default they are the in-tree stand-ins; with ORVANE_PLATFORM_SDK=DIR they are the
# platform's own headers (DIR/include) and libraries (DIR/lib), and no stand-in is built.
set(ORVANE_PLATFORM_SDK "" CACHE PATH "Platform SDK with include/ and lib/ (empty: build the stand-ins)")

if(NOT ORVANE_PLATFORM_SDK)
  add_subdirectory(platform)
  return()
endif()

if(BUILD_TESTING)
  message(FATAL_ERROR "The tests run on the platform stand-ins: configure with -DBUILD_TESTING=OFF "
    "to build the deliverables against ${ORVANE_PLATFORM_SDK}")
endif()
if(NOT EXISTS "${ORVANE_PLATFORM_SDK}/include")
  message(FATAL_ERROR "ORVANE_PLATFORM_SDK: no include folder in ${ORVANE_PLATFORM_SDK}")
endif()
foreach(library log memalloc utils binder)
  set(file "${ORVANE_PLATFORM_SDK}/lib/lib${library}.so")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "ORVANE_PLATFORM_SDK: ${file} is missing")
  endif()
  add_library(orvane::${library} SHARED IMPORTED GLOBAL)
  set_target_properties(orvane::${library} PROPERTIES
    IMPORTED_LOCATION "${file}"
    INTERFACE_INCLUDE_DIRECTORIES "${ORVANE_PLATFORM_SDK}/include")
endforeach()
set_target_properties(orvane::binder PROPERTIES INTERFACE_LINK_LIBRARIES orvane::utils)
