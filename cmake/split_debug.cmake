# Run after a deliverable is linked: FILE.debug gets its debug information (objcopy --only-keep-debug)
# and FILE.build-id its GNU build ID in hex, which names the debug file where it is installed.
#   cmake -DOBJCOPY=... -DREADELF=... -DFILE=... -P split_debug.cmake
execute_process(COMMAND "${OBJCOPY}" --only-keep-debug "${FILE}" "${FILE}.debug" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${READELF}" -n "${FILE}" OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "Build ID: ([0-9a-f]+)")
  message(FATAL_ERROR "${FILE} carries no GNU build ID")
endif()
file(WRITE "${FILE}.build-id" "${CMAKE_MATCH_1}")
