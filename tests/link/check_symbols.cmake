# SPDX-License-Identifier: MIT
# The libraries' interface at the object level: the shared library exports exactly __ldexpl
# (global) and ldexpl (weak) at one address, both under the version node LDEXPL_1.0, and needs
# only libc.so.6; the static library's code calls out to nothing but __errno_location (and what the
# compiler or the build's instrumentation call of their own), and its only
# global symbols are the public names, the weak hidden aliases scalbnl, ldexpf64x and scalbnf64x,
# hidden ones under the library's prefix, the compiler's hidden PC thunks on i386 and, in an
# unoptimised build, the out-of-line copies of C++ inline functions, weak and hidden; neither
# library makes an aligned vector access on a stack whose alignment it has not made itself, which
# a caller's stack off the ABI's alignment would fault on; a library built without IFUNCs carries
# none.
# cmake -DSHARED=... -DSTATIC=... -DNM=... -DREADELF=... -DOBJDUMP=... -DIFUNC=ON|OFF
#       [-DGCC_LTO=ON] [-DINSTRUMENTATION=names the build's instrumentation calls] -P check_symbols.cmake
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
# Besides: the copies and initialisations the compiler itself makes through the C library's
# memcpy and memset where it does not make them in registers (an unoptimised i386 build does).
list(REMOVE_ITEM undefined memcpy memset)
foreach(name IN LISTS INSTRUMENTATION)  # the runtime of the build's own profiling or instrumentation
  list(REMOVE_ITEM undefined "${name}")
endforeach()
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
  # An inline function that an unoptimised build calls rather than inlines: a mangled C++ name,
  # weak (one copy a link) and hidden (no consumer's link binds to it); the standard library's
  # templates (std::) keep the default visibility its headers give them, the same code whoever
  # instantiates them.
  elseif(name MATCHES "^_Z" AND binding STREQUAL "WEAK" AND visibility STREQUAL "HIDDEN")
  elseif(name MATCHES "^_ZSt" AND binding STREQUAL "WEAK")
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

# Aligned vector accesses to the stack (addressed from the stack or the frame pointer; on i386 not
# from %ebp where the function loaded it with the GOT's address, by the call of
# __x86.get_pc_thunk.bp and the add after it, to reach the compiler's constants): every SSE
# instruction with a memory operand requires a 16-byte aligned one, but for the explicitly unaligned moves and those whose operand is 8 bytes or fewer (scalar
# ss/sd arithmetic, and the listed moves, inserts, extracts and conversions); of the VEX-encoded
# ones, the aligned and non-temporal moves. Such an access is accepted in a function that
# realigns its stack pointer before it, and in the IFUNC resolver, which the dynamic linker calls
# on the ABI's alignment.
set(unaligned_sse "movups|movupd|movdqu|lddqu|movq|movd|movss|movsd|movlps|movhps|movlpd|movhpd|movsldup|movshdup|movddup")
string(APPEND unaligned_sse "|pinsr[bwdq]|pextr[bwdq]|extractps|insertps|cvtsi2s[sd]q?l?|cvtt?s[sd]2s[sdi]q?|cvtps2pd|cvtdq2pd")
string(APPEND unaligned_sse "|cvtpi2p[sd]|u?comis[sd]|pmov[sz]x[bwd][wdq]|[a-z]+s[sd]")
foreach(library ${SHARED} ${STATIC})
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${library} OUTPUT_VARIABLE code COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE ";" "," code "${code}")
  string(REGEX MATCHALL "[^\n]+" lines "${code}")
  set(function "")
  set(realigned OFF)
  set(got_in_ebp OFF)
  set(aligned "")
  set(line_is_call OFF)
  foreach(line IN LISTS lines)
    set(after_call "${line_is_call}")
    if(line MATCHES "\tcall[lq]? ")
      set(line_is_call ON)
    else()
      set(line_is_call OFF)
    endif()
    if(line MATCHES "^[0-9a-f]+ <([^>]+)>:$")
      set(function "${CMAKE_MATCH_1}")
      set(realigned OFF)
      set(got_in_ebp OFF)
    elseif(line MATCHES "\tand[lq]? +\\$0xf+f0,%[re]sp")
      set(realigned ON)
    elseif(line MATCHES "\tadd +\\$0x[0-9a-f]+,%ebp$" AND after_call)
      set(got_in_ebp ON)
    elseif(line MATCHES "\t([a-z0-9]+) +([^\t]*%[xyz]mm[^\t]*)$")
      set(mnemonic "${CMAKE_MATCH_1}")
      set(operands "${CMAKE_MATCH_2}")
      if(NOT operands MATCHES "\\(%[re][sb]p[,)]" OR (got_in_ebp AND NOT operands MATCHES "\\(%[re]sp[,)]"))
        continue()  # registers alone, or memory other than the stack (the compiler's aligned constants)
      endif()
      if(mnemonic MATCHES "^v" AND NOT mnemonic MATCHES "^v(movap[sd]|movdqa(32|64)?|movnt[a-z]+)$")
        continue()
      endif()
      if(NOT mnemonic MATCHES "^v" AND mnemonic MATCHES "^(${unaligned_sse})$")
        continue()
      endif()
      if(NOT realigned AND NOT function MATCHES "^__ldexpl_resolve_")
        list(APPEND aligned "${function}: ${line}")
      endif()
    endif()
  endforeach()
  if(aligned)
    string(REPLACE ";" "\n" aligned "${aligned}")
    message(FATAL_ERROR "${library} makes aligned vector accesses on a stack it has not realigned:\n${aligned}")
  endif()
  execute_process(COMMAND ${READELF} -sW -r ${library} OUTPUT_VARIABLE relocations_and_symbols COMMAND_ERROR_IS_FATAL ANY)
  if(NOT IFUNC AND relocations_and_symbols MATCHES "IFUNC|IRELATIV")
    message(FATAL_ERROR "${library}, built without IFUNCs, carries an IFUNC symbol or an IRELATIVE relocation")
  endif()
endforeach()
