# SPDX-License-Identifier: MIT
# Builds the library for musl (the C compiler musl-gcc; the C++ compiler compiles to code that
# needs nothing of the C library but __errno_location), which resolves no IFUNC, so the default of
# LDEXPL_IFUNC is OFF there; checks that it carries no IFUNC; then builds the table's test program
# against it, static and dynamic, with musl-gcc, and runs both.
# cmake -DLDEXPL_SOURCE_DIR=... -DWORK_DIR=... -DMUSL_GCC=... -DCXX_COMPILER=... -DCASES=...
#       -DREADELF=... -DGENERATOR=... -P run_musl.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../run_command.cmake")

set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")
run(${CMAKE_COMMAND} -S "${LDEXPL_SOURCE_DIR}" -B "${build}" -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_C_COMPILER=${MUSL_GCC}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" -DLDEXPL_TESTS=OFF -DLDEXPL_BENCHMARK=OFF
    -DLDEXPL_TOOLS=OFF -DLDEXPL_INSTALL=OFF -DLDEXPL_WERROR=ON)
file(READ "${build}/CMakeCache.txt" cache)
if(NOT cache MATCHES "LDEXPL_IFUNC:BOOL=OFF")
  message(FATAL_ERROR "built with musl-gcc as the C compiler, LDEXPL_IFUNC must default to OFF")
endif()
run(${CMAKE_COMMAND} --build "${build}")
foreach(library libldexpl.a libldexpl.so)
  run(${READELF} -sW -r -d "${build}/math/${library}")
  if(output MATCHES "IFUNC|IRELATIV")
    message(FATAL_ERROR "${library} built for musl carries an IFUNC or an IRELATIVE relocation:\n${output}")
  endif()
endforeach()

get_filename_component(cases_dir "${CASES}" DIRECTORY)
set(flags -O2 -std=c99 -Wall -Wextra -Werror -fno-builtin "-I${build}/include" "-I${cases_dir}")
run(${MUSL_GCC} ${flags} -static "${CMAKE_CURRENT_LIST_DIR}/../case_table/case_table_program.c" "${build}/math/libldexpl.a"
    -o "${WORK_DIR}/musl_static")
run("${WORK_DIR}/musl_static")
message(STATUS "static: ${output}")
run(${MUSL_GCC} ${flags} -DLDEXPL_DYNAMIC "${CMAKE_CURRENT_LIST_DIR}/../case_table/case_table_program.c" "-L${build}/math" -lldexpl
    "-Wl,-rpath,${build}/math" -o "${WORK_DIR}/musl_dynamic")
run(${READELF} -d "${WORK_DIR}/musl_dynamic")
if(NOT output MATCHES "ld-musl|libc\\.so\\]")
  message(FATAL_ERROR "the dynamic program is not a musl one:\n${output}")
endif()
run("${WORK_DIR}/musl_dynamic")
message(STATUS "dynamic: ${output}")
