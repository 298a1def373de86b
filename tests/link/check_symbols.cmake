# SPDX-License-Identifier: MIT
# The libraries' interface at the object level: the shared library exports exactly __ldexpl
# (global) and ldexpl (weak) at one address, both under the version node LDEXPL_1.0, and needs
# only libc.so.6; the static library's code calls out to nothing but __errno_location.
# cmake -DSHARED=... -DSTATIC=... -DNM=... -DREADELF=... -P check_symbols.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${NM} -D --defined-only ${SHARED} OUTPUT_VARIABLE exports COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" exported "${exports}")
list(LENGTH exported count)
string(REGEX MATCH "([0-9a-f]+) T __ldexpl@@LDEXPL_1\\.0\n" strong "${exports}")
set(strong_address "${CMAKE_MATCH_1}")
string(REGEX MATCH "([0-9a-f]+) W ldexpl@@LDEXPL_1\\.0\n" weak "${exports}")
set(weak_address "${CMAKE_MATCH_1}")
string(REGEX MATCH "[0-9a-f]+ A LDEXPL_1\\.0(@@LDEXPL_1\\.0)?\n" node "${exports}")  # llvm-nm names the node twice
if(NOT count EQUAL 3 OR NOT strong OR NOT weak OR NOT node OR NOT strong_address STREQUAL weak_address)
  message(FATAL_ERROR "the shared library must export exactly __ldexpl (T) and ldexpl (W) at one address, "
                      "under the version node LDEXPL_1.0:\n${exports}")
endif()

execute_process(COMMAND ${READELF} -d ${SHARED} OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${dynamic}")
if(NOT needed MATCHES "^\\(NEEDED\\) +Shared library: \\[libc\\.so\\.6\\]$")
  message(FATAL_ERROR "the shared library must need libc.so.6 alone:\n${needed}")
endif()

# The archive's members call each other; what counts is what none of them defines.
execute_process(COMMAND ${NM} -u ${STATIC} OUTPUT_VARIABLE undefined_listing COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${NM} --defined-only ${STATIC} OUTPUT_VARIABLE defined_listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL " U [^\n]+" undefined_lines "${undefined_listing}")
string(REGEX MATCHALL " [A-Za-z] [^\n]+" defined_lines "${defined_listing}")
set(defined "")
foreach(line IN LISTS defined_lines)
  string(REGEX REPLACE "^ [A-Za-z] " "" name "${line}")
  list(APPEND defined "${name}")
endforeach()
set(undefined "")
foreach(line IN LISTS undefined_lines)
  string(REGEX REPLACE "^ U " "" name "${line}")
  # _GLOBAL_OFFSET_TABLE_: i386 PIC, resolved by the linker
  if(NOT name IN_LIST defined AND NOT name STREQUAL "_GLOBAL_OFFSET_TABLE_")
    list(APPEND undefined "${name}")
  endif()
endforeach()
list(REMOVE_DUPLICATES undefined)
if(NOT undefined STREQUAL "__errno_location")
  message(FATAL_ERROR "the library code must call nothing but __errno_location; it needs:\n${undefined}")
endif()
