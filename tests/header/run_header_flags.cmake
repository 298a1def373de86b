# SPDX-License-Identifier: MIT
# The public header as consumers compile it: under every C and C++ standard the compilers offer,
# in either order with <math.h>/<cmath>, with every warning a user may turn on made an error; and
# under the flags that change what long double is or how it is passed, where the compile must fail
# with the header's own message or the program must call right.
# cmake -DC_COMPILER=... -DCXX_COMPILER=... -DTARGET_FLAGS=... -DINCLUDE_DIR=... -DLIBRARY=...
#       -DSOURCE_DIR=... -DWORK_DIR=... -DPROCESSOR=... -P run_header_flags.cmake
cmake_minimum_required(VERSION 3.25)
separate_arguments(target_flags UNIX_COMMAND "${TARGET_FLAGS}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(common_warnings -Wall -Wextra -Wpedantic -Werror -Wredundant-decls -Wshadow -Wundef -Wconversion
                    -Wsign-conversion -Wcast-qual -Wmissing-declarations)
set(c_warnings ${common_warnings} -Wstrict-prototypes -Wmissing-prototypes -Wold-style-definition
               -Wdeclaration-after-statement -Wc++-compat)
set(cxx_warnings ${common_warnings} -Wold-style-cast -Wzero-as-null-pointer-constant -Wuseless-cast)
get_filename_component(cxx_name "${CXX_COMPILER}" NAME)
if(cxx_name MATCHES "clang")
  list(REMOVE_ITEM cxx_warnings -Wuseless-cast)
endif()

set(failures "")
set(source "${SOURCE_DIR}/header_flags_probe.c")
# clang's -Weverything, the widest set of any compiler, whichever compiler the build uses.
find_program(clang_compiler NAMES clang clang-14)
set(clang_warnings -Weverything -Werror)
# Of the build's flags only the target: the others are the build compiler's.
set(clang_target_flags "")
if(target_flags MATCHES "-m32")
  set(clang_target_flags -m32)
endif()
function(compile language standard order)
  if(language STREQUAL "c")
    set(compiler ${C_COMPILER})
    set(warnings ${c_warnings})
  elseif(language STREQUAL "clang_c")
    set(compiler ${clang_compiler} ${clang_target_flags})
    set(warnings ${clang_warnings})
  elseif(language STREQUAL "clang_cxx")
    set(compiler ${clang_compiler} ${clang_target_flags} -x c++)
    set(warnings ${clang_warnings})
  else()
    set(compiler ${CXX_COMPILER} -x c++)
    set(warnings ${cxx_warnings})
  endif()
  set(definitions "")
  if(order STREQUAL "ldexpl_first")
    set(definitions -DLDEXPL_FIRST)
  elseif(order STREQUAL "used_first")
    set(definitions -DLDEXPL_USED_FIRST)
  elseif(order STREQUAL "inside_extern_c")
    set(definitions -DLDEXPL_INSIDE_EXTERN_C)
  endif()
  set(flags ${target_flags})
  if(language MATCHES "^clang_")
    set(flags "")
  endif()
  execute_process(COMMAND ${compiler} ${flags} -std=${standard} ${warnings} ${definitions} -I${INCLUDE_DIR}
                          -fsyntax-only ${source}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    set(failures "${failures}\n${language} -std=${standard} ${order}:\n${out}" PARENT_SCOPE)
  endif()
endfunction()

foreach(standard c89 c99 c11 c17 c2x gnu89 gnu17)
  foreach(order math_first ldexpl_first used_first)
    if(order STREQUAL "used_first" AND standard STREQUAL "c89")
      continue()  # strict C89's <math.h> has no ldexpl to use first
    endif()
    compile(c ${standard} ${order})
    if(clang_compiler)
      compile(clang_c ${standard} ${order})
    endif()
  endforeach()
endforeach()
foreach(standard c++98 c++03 c++11 c++14 c++17 c++20 c++2b gnu++98 gnu++20)
  foreach(order math_first ldexpl_first used_first inside_extern_c)
    compile(cxx ${standard} ${order})
    if(clang_compiler)
      compile(clang_cxx ${standard} ${order})
    endif()
  endforeach()
endforeach()

# Flags that change the format or the passing of long double: refused by the header with its own
# message, or built, linked and run to a right result. (-mregparm leaves nothing a header can test
# and is documented as unsupported.)
set(abi_flags -mlong-double-64 -mlong-double-128 -mlong-double-80)
if(PROCESSOR STREQUAL "i386")
  # The flags that turn the x87 off, which would leave a result no register to come back in.
  # (-mno-fp-ret-in-387 leaves nothing a header can test and is documented as unsupported.)
  list(APPEND abi_flags -m128bit-long-double -m96bit-long-double -mrtd -mno-80387 -msoft-float -mgeneral-regs-only)
endif()
foreach(flag IN LISTS abi_flags)
  foreach(language c cxx)
    if(language STREQUAL "c")
      set(compiler ${C_COMPILER})
    else()
      set(compiler ${CXX_COMPILER} -x c++)
    endif()
    set(program "${WORK_DIR}/probe_${language}${flag}")
    execute_process(COMMAND ${compiler} ${target_flags} ${flag} -I${INCLUDE_DIR} ${source} -x none ${LIBRARY} -o ${program}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(status EQUAL 0)
      execute_process(COMMAND ${program} RESULT_VARIABLE run_status)
      if(NOT run_status EQUAL 0)
        set(failures "${failures}\n${language} ${flag}: compiled without an error, and the call was wrong")
      endif()
    elseif(NOT out MATCHES "ldexpl\\.h|ldexpl_refuses_mrtd")
      # The compiler itself may reject a flag for this target; then there is nothing to call.
      if(NOT out MATCHES "not supported|does not support|unrecognized|unknown argument|invalid|not allowed|unsupported")
        set(failures "${failures}\n${language} ${flag}: failed, but not with the header's refusal:\n${out}")
      endif()
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
