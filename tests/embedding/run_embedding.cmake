# SPDX-License-Identifier: MIT
# Builds the outside project of this folder both ways, add_subdirectory and FetchContent, where
# GoogleTest, MPFR and Google Benchmark cannot be found, and checks that it gets the two library
# targets and none of the project's tests, benchmark, fuzzer or tool. Then, with each compiler of
# COMPILERS (C compiler, C++ compiler pairs), builds it by add_subdirectory with each sanitizer of
# SANITIZERS given by the outer project's directory options, and the first given as options of
# the targets themselves, and runs its programs.
# cmake -DSOURCE_DIR=... -DLDEXPL_SOURCE_DIR=... -DWORK_DIR=... -DC_COMPILER=... -DCXX_COMPILER=...
#       -DC_FLAGS=... -DCXX_FLAGS=... -DLINKER_FLAGS=... -DGENERATOR=...
#       -DCOMPILERS=gcc,g++,clang,clang++ -DSANITIZERS=address,undefined,thread -P run_embedding.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../run_command.cmake")

foreach(how add_subdirectory FetchContent)
  set(build "${WORK_DIR}/${how}")
  file(REMOVE_RECURSE "${build}")
  run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}" -DHOW=${how}
      "-DLDEXPL_SOURCE_DIR=${LDEXPL_SOURCE_DIR}" "-DCMAKE_C_COMPILER=${C_COMPILER}"
      "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}" -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_MPFR=ON
      -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
  run(${CMAKE_COMMAND} --build "${build}" --target help)
  foreach(unwanted _test ldexpl_bench ldexpl_fuzz ldexpl_tool scale_values ldexpl_test_support)
    if(output MATCHES "${unwanted}")
      message(FATAL_ERROR "${how}: the embedding project got a target matching ${unwanted}:\n${output}")
    endif()
  endforeach()
  run(${CMAKE_COMMAND} --build "${build}")
  run(${CMAKE_CTEST_COMMAND} --test-dir "${build}" --output-on-failure)
  if(NOT output MATCHES "100% tests passed, 0 tests failed out of 2\n")
    message(FATAL_ERROR "${how}: the embedding project must run its own two tests and no others:\n${output}")
  endif()
endforeach()

# build_sanitized(NAME C_COMPILER CXX_COMPILER SANITIZER BY): the project by add_subdirectory in a
# Debug build, SANITIZER given by directory options or (BY=target_options) on each target, built
# and its programs run.
function(build_sanitized name c_compiler cxx_compiler sanitizer by)
  set(build "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${build}")
  run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}" -DHOW=add_subdirectory
      "-DLDEXPL_SOURCE_DIR=${LDEXPL_SOURCE_DIR}" "-DCMAKE_C_COMPILER=${c_compiler}"
      "-DCMAKE_CXX_COMPILER=${cxx_compiler}" "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${LINKER_FLAGS}"
      -DCMAKE_BUILD_TYPE=Debug "-DSANITIZER=${sanitizer}" "-DSANITIZER_BY=${by}"
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_MPFR=ON
      -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
  run(${CMAKE_COMMAND} --build "${build}")
  run(${CMAKE_CTEST_COMMAND} --test-dir "${build}" --output-on-failure)
endfunction()

string(REPLACE "," ";" compilers "${COMPILERS}")
string(REPLACE "," ";" sanitizers "${SANITIZERS}")
set(sanitized "")
while(compilers)
  list(POP_FRONT compilers c_compiler cxx_compiler)
  get_filename_component(compiler_name "${c_compiler}" NAME)
  foreach(sanitizer IN LISTS sanitizers)
    build_sanitized("${compiler_name}-${sanitizer}" "${c_compiler}" "${cxx_compiler}" ${sanitizer} directory_options)
    list(APPEND sanitized "${compiler_name} -fsanitize=${sanitizer}")
  endforeach()
  # Once more with the first sanitizer given as options of each target, after they are defined.
  list(GET sanitizers 0 sanitizer)
  build_sanitized("${compiler_name}-${sanitizer}-target-options" "${c_compiler}" "${cxx_compiler}" ${sanitizer}
                  target_options)
  list(APPEND sanitized "${compiler_name} -fsanitize=${sanitizer} on the targets")
endwhile()
string(REPLACE ";" ", " sanitized_text "${sanitized}")
message(STATUS "add_subdirectory and FetchContent: two library targets, no tests, benchmark or tools; "
               "built and run under the outer project's sanitizer options: ${sanitized_text}")
