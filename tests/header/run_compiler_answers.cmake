# SPDX-License-Identifier: MIT
# What GCC makes of a call under the flags doc/building.md names, read from its assembly: at every
# -O level, -O0 included, it answers ldexpl(x, 0) and a call with constant arguments itself unless
# -fno-builtin is given; -ffast-math replaces a call by an FSCALE of its own, and -fmath-errno
# brings the call back.
# cmake -DC_COMPILER=... -DTARGET_FLAGS=... -DINCLUDE_DIR=... -DSOURCE_DIR=... -DWORK_DIR=...
#       -P run_compiler_answers.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../run_command.cmake")

separate_arguments(target_flags UNIX_COMMAND "${TARGET_FLAGS}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(failures "")

# The functions of the probe whose code calls __ldexpl, compiled with FLAGS.
function(calling_functions out)
  string(REGEX REPLACE "[^A-Za-z0-9]+" "_" name "flags${ARGN}")
  set(assembly "${WORK_DIR}/${name}.s")
  run(${C_COMPILER} ${target_flags} ${ARGN} "-I${INCLUDE_DIR}" -S "${SOURCE_DIR}/compiler_answers_probe.c" -o "${assembly}")
  file(STRINGS "${assembly}" lines)
  set(function "")
  set(calling "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([a-z_]+):$")
      set(function "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^\t(call|jmp)[a-z]*\t\\*?_*ldexpl" AND function)
      list(APPEND calling ${function})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES calling)
  list(SORT calling)
  set(${out} "${calling}" PARENT_SCOPE)
endfunction()

function(expect calling)
  calling_functions(actual ${ARGN})
  if(NOT actual STREQUAL calling)
    string(REPLACE ";" " " flags "${ARGN}")
    set(failures "${failures}\n  ${flags}: calls from [${actual}], expected [${calling}]" PARENT_SCOPE)
  endif()
endfunction()

expect("scaled" -O0)
expect("scaled" -O2)
expect("scaled;scaled_by_zero;smallest_subnormal" -O0 -fno-builtin)
expect("scaled;scaled_by_zero;smallest_subnormal" -O2 -fno-builtin)
expect("" -O2 -ffast-math)
expect("" -Ofast)
expect("scaled" -O2 -ffast-math -fmath-errno)
if(failures)
  message(FATAL_ERROR "GCC's answers differ from what doc/building.md says:${failures}")
endif()
message(STATUS "GCC answers ldexpl(x, 0) and calls with constant arguments itself unless -fno-builtin, and replaces every call under -ffast-math unless -fmath-errno")
