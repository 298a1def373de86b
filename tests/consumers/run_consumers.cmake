# SPDX-License-Identifier: MIT
# Installs a build of ldexpl into a temporary prefix and builds and runs consumer programs
# against it as an outside project would: through find_package (shared and static) and through
# pkg-config (shared, and --static for a fully static program).
# cmake -DBUILD_DIR=... -DPREFIX=... -DLIBDIR=... -DSOURCE_DIR=... -DC_COMPILER=... -DCXX_COMPILER=...
#       -DC_FLAGS=... -DCXX_FLAGS=... -DLINKER_FLAGS=... -DGENERATOR=... -DNM=... -P run_consumers.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../run_command.cmake")

file(REMOVE_RECURSE "${PREFIX}")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")
foreach(installed include/ldexpl.h ${LIBDIR}/libldexpl.a ${LIBDIR}/libldexpl.so ${LIBDIR}/libldexpl.so.1
                  ${LIBDIR}/pkgconfig/ldexpl.pc ${LIBDIR}/cmake/ldexpl/ldexplConfig.cmake
                  ${LIBDIR}/cmake/ldexpl/ldexplConfigVersion.cmake bin/ldexpl
                  share/man/man3/ldexpl.3ldexpl share/man/man1/ldexpl.1)
  if(NOT EXISTS "${PREFIX}/${installed}")
    message(FATAL_ERROR "cmake --install did not install ${installed}")
  endif()
endforeach()
run("${PREFIX}/bin/ldexpl" 3 4)

# find_package, shared and static.
set(consumer_build "${PREFIX}/consumer-build")
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${consumer_build}" -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${PREFIX}"
    "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_C_FLAGS=${C_FLAGS}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}" -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build "${consumer_build}")
foreach(program c_shared cxx_shared c_static cxx_static)
  run("${consumer_build}/${program}")
endforeach()

# pkg-config, as a Makefile would use it.
set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
execute_process(COMMAND pkg-config --cflags --libs ldexpl OUTPUT_VARIABLE shared_flags OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND pkg-config --static --cflags --libs ldexpl OUTPUT_VARIABLE static_flags
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(shared_flags UNIX_COMMAND "${shared_flags}")
separate_arguments(static_flags UNIX_COMMAND "${static_flags}")
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(linker_flags UNIX_COMMAND "${LINKER_FLAGS}")
set(c_flags_for_static_pie ${c_flags})  # gold, which some builds' linker flags name, links no static-pie
list(APPEND c_flags ${linker_flags})
list(APPEND cxx_flags ${linker_flags})
run(${C_COMPILER} ${c_flags} "${SOURCE_DIR}/consumer.c" ${shared_flags} -lm "-Wl,-rpath,${PREFIX}/${LIBDIR}" -o
    "${PREFIX}/pkgconfig_c_shared")
run("${PREFIX}/pkgconfig_c_shared")
run(${CXX_COMPILER} ${cxx_flags} "${SOURCE_DIR}/consumer.cpp" ${shared_flags} "-Wl,-rpath,${PREFIX}/${LIBDIR}" -o
    "${PREFIX}/pkgconfig_cxx_shared")
run("${PREFIX}/pkgconfig_cxx_shared")
run(${C_COMPILER} ${c_flags} -static "${SOURCE_DIR}/consumer.c" ${static_flags} -lm -o "${PREFIX}/pkgconfig_c_static")
run("${PREFIX}/pkgconfig_c_static")
run(${CXX_COMPILER} ${cxx_flags} -static "${SOURCE_DIR}/consumer.cpp" ${static_flags} -o
    "${PREFIX}/pkgconfig_cxx_static")
run("${PREFIX}/pkgconfig_cxx_static")
# Fully static and static-pie, with the C library's scalbnl, ldexpf64x and scalbnf64x called too,
# linked with the README's command: the C library's object that defines its own __ldexpl beside
# those names must stay out, and the four names be this library's code.
foreach(kind static static-pie)
  set(program "${PREFIX}/beside_libc_${kind}")
  set(flags ${c_flags})
  if(kind STREQUAL "static-pie")
    set(flags ${c_flags_for_static_pie})
  endif()
  run(${C_COMPILER} ${flags} -${kind} "${SOURCE_DIR}/beside_libc.c" ${static_flags} -lm -o "${program}")
  run("${program}")
  run(${NM} "${program}")
  if(NOT output MATCHES " __ldexpl_scale_outside_common_case\n")
    message(FATAL_ERROR "${kind}: the program's __ldexpl is not this library's:\n${output}")
  endif()
endforeach()

# The archive's link interface is C's: the installed targets name no C++, and a project in C
# alone links it.
file(GLOB target_files "${PREFIX}/${LIBDIR}/cmake/ldexpl/ldexplTargets-*.cmake")
foreach(target_file IN LISTS target_files)
  file(READ "${target_file}" targets)
  if(targets MATCHES "LINK_INTERFACE_LANGUAGES[A-Z_]* \"[^\"]*CXX")
    message(FATAL_ERROR "${target_file} gives the static library a C++ link interface:\n${targets}")
  endif()
endforeach()
set(c_only_build "${PREFIX}/c-only-build")
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/c_only" -B "${c_only_build}" -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${PREFIX}"
    "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
    -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build "${c_only_build}")
run("${c_only_build}/c_only_static")

# Embedded in a shared library, or in a dynamic program linked with libm, the archive exports
# none of the names it defines for a static link beside the C library's archive: they would take
# the place of libm's for the whole process.
set(archive "${PREFIX}/${LIBDIR}/libldexpl.a")
set(embedder_library "${PREFIX}/libembedder.so")
set(embedder_program "${PREFIX}/embedder_program")
run(${C_COMPILER} ${c_flags} -shared -fPIC "-I${PREFIX}/include" "${SOURCE_DIR}/embedder.c" "${archive}" -lm
    -o "${embedder_library}")
run(${C_COMPILER} ${c_flags} -DEMBEDDER_PROGRAM "-I${PREFIX}/include" "${SOURCE_DIR}/embedder.c" "${archive}" -lm
    -o "${embedder_program}")
run("${embedder_program}")
foreach(embedder "${embedder_library}" "${embedder_program}")
  run(${NM} -D --defined-only "${embedder}")
  if(output MATCHES " (scalbnl|ldexpf64x|scalbnf64x)\n")
    message(FATAL_ERROR "${embedder} exports ${CMAKE_MATCH_1}:\n${output}")
  endif()
endforeach()

# Those names are weak, like ldexpl: a program's own definition of any of them takes precedence,
# without a duplicate definition.
foreach(name scalbnl ldexpf64x scalbnf64x)
  set(program "${PREFIX}/own_${name}")
  run(${C_COMPILER} ${c_flags} -fno-builtin -DOWN_NAME=${name} "-I${PREFIX}/include" "${SOURCE_DIR}/../link/own_definition.c"
      "${archive}" -o "${program}")
  run("${program}")
endforeach()

message(STATUS "consumers built and ran against ${PREFIX}: find_package shared/static, pkg-config shared/static, static and static-pie beside libc.a's scaling functions, a C-only project, embedders exporting no static-only alias, programs with their own of each")
