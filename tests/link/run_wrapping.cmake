# SPDX-License-Identifier: MIT
# A program wraps every call of the library by ld's --wrap of both names, or replaces every call
# by defining both names in a file without the header, as doc/linking.md says: linked with the
# shared library and with the archive, its calls compiled with the header and with <math.h> alone
# are all seen. And a dynamic program linked with the archive exports its weak, unversioned
# ldexpl to a shared library it links that calls the plain name, unless linked with
# --exclude-libs.
# cmake -DC_COMPILER=... -DTARGET_FLAGS=... -DINCLUDE_DIR=... -DSHARED=... -DSTATIC=... -DWORK=...
#       -DREADELF=... -P run_wrapping.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../run_command.cmake")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(sources "${CMAKE_CURRENT_LIST_DIR}/wrapping")
separate_arguments(target_flags UNIX_COMMAND "${TARGET_FLAGS}")
# -fno-builtin: GCC would otherwise compute a call with constant arguments itself.
set(cc ${C_COMPILER} ${target_flags} -O2 -fno-builtin "-I${INCLUDE_DIR}")
get_filename_component(shared_dir "${SHARED}" DIRECTORY)
set(callers "${sources}/wrapping_program.c" "${sources}/header_caller.c" "${sources}/math_h_caller.c")

foreach(kind shared static)
  if(kind STREQUAL "shared")
    set(library "${SHARED}" "-Wl,-rpath,${shared_dir}")
  else()
    set(library "${STATIC}")
  endif()
  run(${cc} ${callers} "${sources}/counting_wrapper.c" -Wl,--wrap=__ldexpl -Wl,--wrap=ldexpl ${library} -lm
      -o "${WORK}/wrapped_${kind}")
  run("${WORK}/wrapped_${kind}" wrapped)
  run(${cc} ${callers} "${sources}/own_replacement.c" ${library} -lm -o "${WORK}/replaced_${kind}")
  run("${WORK}/replaced_${kind}" replaced)
endforeach()

run(${cc} -shared -fPIC "${sources}/math_h_caller.c" -lm -o "${WORK}/libmath_h_caller.so")
set(program_sources "${sources}/exporting_program.c" "${sources}/header_caller.c" "-L${WORK}" -lmath_h_caller)
run(${cc} ${program_sources} "${STATIC}" -lm -o "${WORK}/exporting")
run(${READELF} --dyn-syms -W "${WORK}/exporting")
if(NOT output MATCHES "FUNC +WEAK +DEFAULT +[0-9]+ ldexpl\n")
  message(FATAL_ERROR "the program linked with the archive does not export a weak, unversioned ldexpl:\n${output}")
endif()
run(${cc} ${program_sources} "${STATIC}" -lm "-Wl,--exclude-libs,libldexpl.a" -o "${WORK}/not_exporting")
run(${READELF} --dyn-syms -W "${WORK}/not_exporting")
if(output MATCHES "[0-9]+ ldexpl\n")
  message(FATAL_ERROR "the program linked with --exclude-libs,libldexpl.a exports ldexpl:\n${output}")
endif()
message(STATUS "wrapped and replaced, with the shared library and the archive; the archive's ldexpl exported only without --exclude-libs")
