# SPDX-License-Identifier: MIT
# Runs a test program only after its binary shows every reference to either name bound to this
# library's version node, so that no test calls the C library's ldexpl.
# cmake -DPROGRAM=... -DREADELF=... "-DARGUMENTS=..." -P run_if_bound_here.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../run_command.cmake")

run(${READELF} --dyn-syms -W "${PROGRAM}")
string(REGEX MATCHALL "UND [_a-z0-9]*ldexpl[@A-Z_0-9.]*" references "${output}")
if(NOT references OR references MATCHES "GLIBC")
  message(FATAL_ERROR "${PROGRAM}: not every call binds to LDEXPL_1.0, so it is not run: ${references}")
endif()
execute_process(COMMAND "${PROGRAM}" ${ARGUMENTS} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "failed (${status}): ${PROGRAM} ${ARGUMENTS}\n${out}")
endif()
