# SPDX-License-Identifier: MIT
# An Autoconf project finds the installed library by AC_SEARCH_LIBS([__ldexpl], [ldexpl]) and by
# PKG_CHECK_MODULES, and its programs need libldexpl.so.1 and bind to LDEXPL_1.0; a search for
# ldexpl answers "none required", the C library defining that name.
# cmake -DBUILD_DIR=... -DPREFIX=... -DLIBDIR=... -DSOURCE_DIR=... -DCONSUMER=... -DC_COMPILER=...
#       -DTARGET_FLAGS=... -DREADELF=... -P run_autoconf.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../run_command.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../link/bound_here.cmake")

file(REMOVE_RECURSE "${PREFIX}")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")
set(work "${PREFIX}/project")
file(MAKE_DIRECTORY "${work}")
file(COPY "${SOURCE_DIR}/configure.ac" "${SOURCE_DIR}/Makefile.in" "${CONSUMER}" DESTINATION "${work}")
# aclocal gathers pkg.m4, which defines PKG_CHECK_MODULES, from the system's macro directory.
execute_process(COMMAND aclocal WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND autoconf WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
set(libraries "${PREFIX}/${LIBDIR}")
execute_process(COMMAND ./configure "CC=${C_COMPILER}" "CFLAGS=${TARGET_FLAGS} -O2"
                        "CPPFLAGS=-I${PREFIX}/include" "LDFLAGS=-L${libraries} -Wl,-rpath,${libraries}"
                        "PKG_CONFIG_PATH=${libraries}/pkgconfig"
                WORKING_DIRECTORY "${work}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  file(READ "${work}/config.log" log)
  message(FATAL_ERROR "configure failed:\n${out}\n${log}")
endif()
if(NOT out MATCHES "checking for library containing ldexpl\\.\\.\\. none required\n"
   OR NOT out MATCHES "checking for library containing __ldexpl\\.\\.\\. -lldexpl\n")
  message(FATAL_ERROR "configure's searches did not answer as doc/linking.md says:\n${out}")
endif()
execute_process(COMMAND make WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
foreach(program searched pkg_config)
  check_bound_here("${work}/${program}")
  run("${work}/${program}")
endforeach()
message(STATUS "configure found the library by AC_SEARCH_LIBS([__ldexpl]) and PKG_CHECK_MODULES; both programs bind here and run")
