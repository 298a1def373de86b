# SPDX-License-Identifier: MIT
# The libraries' interface at the object level: the shared library exports exactly __ldexpl
# (global) and ldexpl (weak) at one address, both under the version node LDEXPL_1.0, and needs
# only libc.so.6; the static library's code calls out to nothing but __errno_location, and its only
# global symbols are the public names and hidden ones under the library's prefix; neither library
# makes an aligned vector access, which a stack off the ABI's alignment would fault on; a library
# built without IFUNCs carries none.
# cmake -DSHARED=... -DSTATIC=... -DNM=... -DREADELF=... -DOBJDUMP=... -DIFUNC=ON|OFF
#       [-DGCC_LTO=ON] -P check_symbols.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${NM} -D --defined-only ${SHARED} OUTPUT_VARIABLE exports COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" exported "${exports}")
list(LENGTH exported count)
string(REGEX MATCH "([0-9a-f]+) T __ldexpl@@LDEXPL_1\\.0\n" strong "${exports}")
set(strong_address "${CMAKE_MATCH_1}")
# GCC's link-time optimisation of the shared library's own link makes the alias a global symbol;
# the dynamic linker treats both bindings alike.
set(alias_binding W)
if(GCC_LTO)
  set(alias_binding "[WT]")
endif()
string(REGEX MATCH "([0-9a-f]+) ${alias_binding} ldexpl@@LDEXPL_1\\.0\n" weak "${exports}")
set(weak_address "${CMAKE_MATCH_1}")
string(REGEX MATCH "[0-9a-f]+ A LDEXPL_1\\.0(@@LDEXPL_1\\.0)?\n" node "${exports}")  # llvm-nm names the node twice
if(NOT count EQUAL 3 OR NOT strong OR NOT weak OR NOT node OR NOT strong_address STREQUAL weak_address)
  message(FATAL_ERROR "the shared library must export exactly __ldexpl (T) and ldexpl (${alias_binding}) at one address, "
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

# The archive's global symbols: what a consumer's link can see of it.
execute_process(COMMAND ${READELF} -sW ${STATIC} OUTPUT_VARIABLE symbol_table COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[0-9]+: [0-9a-f]+ +[0-9]+ [A-Z_]+ +(GLOBAL|WEAK) +[A-Z]+ +[0-9A-Z]+ [^\n]+" globals "${symbol_table}")
set(unexpected "")
foreach(line IN LISTS globals)
  string(REGEX MATCH "([A-Z_]+) +(GLOBAL|WEAK) +([A-Z]+) +([0-9A-Z]+) ([^ ]+)$" fields "${line}")
  set(type ${CMAKE_MATCH_1})
  set(binding ${CMAKE_MATCH_2})
  set(visibility ${CMAKE_MATCH_3})
  set(section ${CMAKE_MATCH_4})
  set(name ${CMAKE_MATCH_5})
  if(section STREQUAL "UND")
    continue()
  endif()
  if(name STREQUAL "__ldexpl" AND binding STREQUAL "GLOBAL" AND visibility STREQUAL "DEFAULT")
  elseif(name STREQUAL "ldexpl" AND visibility STREQUAL "DEFAULT")
  elseif(name MATCHES "^(scalbnl|ldexpf64x|scalbnf64x)$" AND binding STREQUAL "WEAK" AND visibility STREQUAL "HIDDEN")
  elseif(name MATCHES "^__ldexpl_" AND visibility STREQUAL "HIDDEN")
  elseif(name MATCHES "^__x86\\.get_pc_thunk\\." AND visibility STREQUAL "HIDDEN")  # the compiler's own
  # GCC's label of a unit's early debug information in an LTO object built with -g: weak, hidden
  # and named after the source file.
  elseif(name MATCHES "^[a-z_]+\\.cpp\\.[0-9a-f]+$" AND type STREQUAL "NOTYPE" AND binding STREQUAL "WEAK"
         AND visibility STREQUAL "HIDDEN")
  else()
    list(APPEND unexpected "${line}")
  endif()
endforeach()
if(unexpected)
  string(REPLACE ";" "\n" unexpected "${unexpected}")
  message(FATAL_ERROR "the archive defines global symbols other than its public names and hidden ones under "
                      "its own prefix:\n${unexpected}")
endif()

foreach(library ${SHARED} ${STATIC})
  execute_process(COMMAND ${OBJDUMP} -d ${library} OUTPUT_VARIABLE code COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[^\n]*(movaps|movapd|movdqa|vmovap|vmovdqa)[^\n]*" aligned "${code}")
  if(aligned)
    string(REPLACE ";" "\n" aligned "${aligned}")
    message(FATAL_ERROR "${library} makes aligned vector accesses:\n${aligned}")
  endif()
  execute_process(COMMAND ${READELF} -sW -r ${library} OUTPUT_VARIABLE relocations_and_symbols COMMAND_ERROR_IS_FATAL ANY)
  if(NOT IFUNC AND relocations_and_symbols MATCHES "IFUNC|IRELATIV")
    message(FATAL_ERROR "${library}, built without IFUNCs, carries an IFUNC symbol or an IRELATIVE relocation")
  endif()
endforeach()
