# SPDX-License-Identifier: MIT
# Configures the project with the option combinations doc/building.md names, fresh and configured
# again in the same tree, checks what each defines and what CTest then lists, and builds each
# combination of values: the whole tree where it has no suites, and otherwise the libraries, the
# tool, the suite that needs both GoogleTest and MPFR and, where it is on, the benchmark.
# cmake -DLDEXPL_SOURCE_DIR=... -DWORK_DIR=... -DC_COMPILER=... -DCXX_COMPILER=... -DC_FLAGS=...
#       -DCXX_FLAGS=... -DLINKER_FLAGS=... -DGENERATOR=... -DBUILD_JOBS=N -P run_options.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../run_command.cmake")

set(tree "${WORK_DIR}/tree")

# configure(FRESH|AGAIN options...): configures ${tree}, from nothing or over what is there.
function(configure how)
  if(how STREQUAL "FRESH")
    file(REMOVE_RECURSE "${tree}")
  endif()
  run(${CMAKE_COMMAND} -S "${LDEXPL_SOURCE_DIR}" -B "${tree}" -G "${GENERATOR}" "-DCMAKE_C_COMPILER=${C_COMPILER}"
      "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}" ${ARGN})
endfunction()

# expect(what tests benchmark): the cached options, whether the suites' targets exist, and whether
# CTest lists any test.
function(expect what tests benchmark)
  file(STRINGS "${tree}/CMakeCache.txt" cached_tests REGEX "^LDEXPL_TESTS:BOOL=")
  file(STRINGS "${tree}/CMakeCache.txt" cached_benchmark REGEX "^LDEXPL_BENCHMARK:BOOL=")
  if(NOT cached_tests STREQUAL "LDEXPL_TESTS:BOOL=${tests}" OR
     NOT cached_benchmark STREQUAL "LDEXPL_BENCHMARK:BOOL=${benchmark}")
    message(FATAL_ERROR "${what}: expected LDEXPL_TESTS=${tests}, LDEXPL_BENCHMARK=${benchmark}; "
                        "got ${cached_tests}, ${cached_benchmark}")
  endif()
  run(${CMAKE_COMMAND} --build "${tree}" --target help)
  set(help "${output}")
  foreach(target ldexpl_behaviour_test ldexpl_bench)
    string(FIND "${help}" "${target}" found)
    set(wanted ${tests})
    if(target STREQUAL "ldexpl_bench")
      set(wanted ${benchmark})
    endif()
    if(wanted AND found EQUAL -1)
      message(FATAL_ERROR "${what}: no target ${target}")
    elseif(NOT wanted AND NOT found EQUAL -1)
      message(FATAL_ERROR "${what}: an unwanted target ${target}")
    endif()
  endforeach()
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N --test-dir "${tree}" OUTPUT_VARIABLE listed ERROR_VARIABLE listed)
  string(REGEX MATCH "Total Tests: ([0-9]+)" total "${listed}")
  set(count "${CMAKE_MATCH_1}")
  if(count STREQUAL "")
    set(count 0)
  endif()
  if(tests AND count EQUAL 0)
    message(FATAL_ERROR "${what}: the suites are built but CTest lists no test:\n${listed}")
  elseif(NOT tests AND NOT count EQUAL 0)
    message(FATAL_ERROR "${what}: no suites are built but CTest lists ${count} tests:\n${listed}")
  endif()
  message(STATUS "${what}: LDEXPL_TESTS=${tests} LDEXPL_BENCHMARK=${benchmark}, ${count} tests listed")
endfunction()

# build(what tests benchmark): builds what the combination in ${tree} has on.
function(build what tests benchmark)
  set(targets "")
  if(tests)
    set(targets --target ldexpl ldexpl_static ldexpl_tool ldexpl_mpfr_test)
    if(benchmark)
      list(APPEND targets ldexpl_bench)
    endif()
  endif()
  run(${CMAKE_COMMAND} --build "${tree}" --parallel ${BUILD_JOBS} ${targets})
  message(STATUS "${what}: built")
endfunction()

configure(FRESH)
expect("default" ON ON)
build("default" ON ON)
configure(AGAIN -DBUILD_TESTING=OFF)
expect("default, then BUILD_TESTING=OFF" OFF OFF)
configure(AGAIN -DBUILD_TESTING=ON)
expect("then BUILD_TESTING=ON again" ON ON)

# BUILD_TESTING=OFF needs nothing beyond the compiler.
configure(FRESH -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_MPFR=ON
          -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
expect("BUILD_TESTING=OFF" OFF OFF)
build("BUILD_TESTING=OFF" OFF OFF)

configure(FRESH -DBUILD_TESTING=OFF -DLDEXPL_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
expect("BUILD_TESTING=OFF LDEXPL_TESTS=ON" ON OFF)
build("BUILD_TESTING=OFF LDEXPL_TESTS=ON" ON OFF)
configure(AGAIN)
expect("the same, configured again" ON OFF)

configure(FRESH -DLDEXPL_BENCHMARK=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
expect("LDEXPL_BENCHMARK=OFF" ON OFF)
build("LDEXPL_BENCHMARK=OFF" ON OFF)
configure(AGAIN -DBUILD_TESTING=OFF)
expect("LDEXPL_BENCHMARK=OFF, then BUILD_TESTING=OFF" OFF OFF)
configure(AGAIN -DBUILD_TESTING=ON)
expect("then BUILD_TESTING=ON: the benchmark stays as set by hand" ON OFF)

# A value given on the first configuration is the option's own, even the one it would follow.
configure(FRESH -DLDEXPL_TESTS=ON)
expect("LDEXPL_TESTS=ON given on the first configuration" ON ON)
configure(AGAIN -DBUILD_TESTING=OFF)
expect("then BUILD_TESTING=OFF: the suites stay as given" ON OFF)

# LDEXPL_TOOLS=OFF: no example; the tool only for the tests, and not installed.
configure(FRESH -DLDEXPL_TOOLS=OFF -DLDEXPL_BENCHMARK=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
build("LDEXPL_TOOLS=OFF" ON OFF)
run(${CMAKE_COMMAND} --build "${tree}" --target help)
if(output MATCHES "scale_values")
  message(FATAL_ERROR "LDEXPL_TOOLS=OFF: the example is still a target")
endif()
file(READ "${tree}/tools/cmake_install.cmake" tool_install)
file(READ "${tree}/cmake_install.cmake" top_install)
if(tool_install MATCHES "/bin/ldexpl" OR top_install MATCHES "man1")
  message(FATAL_ERROR "LDEXPL_TOOLS=OFF: the tool or its manual page is still installed")
endif()
message(STATUS "LDEXPL_TOOLS=OFF: no example, the tool built for the tests, neither it nor its page installed")

# The musl recipe, on a machine without GoogleTest, MPFR or Google Benchmark: configured and the
# libraries built (by the C compiler given here; musl-gcc in the recipe).
configure(FRESH -DLDEXPL_TESTS=OFF -DLDEXPL_BENCHMARK=OFF -DLDEXPL_TOOLS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
          -DCMAKE_DISABLE_FIND_PACKAGE_MPFR=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
expect("the musl recipe" OFF OFF)
run(${CMAKE_COMMAND} --build "${tree}")
message(STATUS "the musl recipe: configured and built without GoogleTest, MPFR or Google Benchmark")
