# SPDX-License-Identifier: MIT
# Runs a test program only after its binary shows its calls bound to this library (needed, and
# every reference to either name at this library's version node), so that no test calls the C
# library's ldexpl.
# cmake -DPROGRAM=... -DREADELF=... "-DARGUMENTS=..." -P run_if_bound_here.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../run_command.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/bound_here.cmake")

check_bound_here("${PROGRAM}")
run("${PROGRAM}" ${ARGUMENTS})
