# SPDX-License-Identifier: MIT
# Programs optimised at link time reach the installed library by every recipe a user follows: the
# README's and doc/linking.md's -lldexpl, pkg-config (shared, and --static for a fully static program), and
# find_package's ldexpl::ldexpl and ldexpl::ldexpl_static; built by GCC (-flto=auto, with and
# without -ffat-lto-objects) and by clang (-flto, -flto=thin), linked by each linker that can link
# that compiler's objects. Each program is checked by its binary first (its calls bind to this
# library's version node and it needs libldexpl.so.1, or it holds this library's code), and only
# then run: the case table's program, calling both names directly as a program does.
# cmake -DBUILD_DIR=... -DPREFIX=... -DLIBDIR=... -DSOURCE_DIR=... -DCASES=... -DTARGET_FLAGS=...
#       -DGCC=... -DCLANG=... -DREADELF=... -DNM=... -DGENERATOR=... -P run_link_time_optimised.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../run_command.cmake")

file(REMOVE_RECURSE "${PREFIX}")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")
get_filename_component(cases_dir "${CASES}" DIRECTORY)
set(program_source "${SOURCE_DIR}/../case_table/case_table_program.c")
separate_arguments(target_flags UNIX_COMMAND "${TARGET_FLAGS}")
set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
execute_process(COMMAND pkg-config --cflags --libs ldexpl OUTPUT_VARIABLE pkg_config_shared
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND pkg-config --static --cflags --libs ldexpl OUTPUT_VARIABLE pkg_config_static
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(pkg_config_shared UNIX_COMMAND "${pkg_config_shared}")
separate_arguments(pkg_config_static UNIX_COMMAND "${pkg_config_static}")

# A dynamically linked program: every reference to either name is to this library's version node,
# __ldexpl's among them, and the library is needed.
function(check_dynamic program)
  run(${READELF} --dyn-syms -W "${program}")
  string(REGEX MATCHALL "UND [_a-z0-9]*ldexpl[@A-Z_0-9.]*" references "${output}")
  if(NOT references MATCHES "UND __ldexpl@LDEXPL_1\\.0" OR references MATCHES "GLIBC")
    message(FATAL_ERROR "${program}: its calls do not all bind to LDEXPL_1.0: ${references}")
  endif()
  run(${READELF} -d "${program}")
  if(NOT output MATCHES "NEEDED[^\n]*libldexpl\\.so\\.1\\]")
    message(FATAL_ERROR "${program} does not need libldexpl.so.1:\n${output}")
  endif()
endfunction()

# A program linked with the archive: it holds this library's code and asks no shared object for
# either name.
function(check_static program)
  run(${NM} "${program}")
  if(NOT output MATCHES " __ldexpl_scale_outside_common_case\n" OR NOT output MATCHES " T __ldexpl\n")
    message(FATAL_ERROR "${program} does not hold this library's __ldexpl:\n${output}")
  endif()
  run(${READELF} --dyn-syms -W "${program}")
  if(output MATCHES "UND [_a-z0-9]*ldexpl")
    message(FATAL_ERROR "${program} asks a shared object for ldexpl:\n${output}")
  endif()
endfunction()

# A fully static program, run. Where it dies by SIGSEGV, the same program is built with the C
# library's __ldexpl in place of this library's (no -lldexpl: the header's calls name __ldexpl,
# which libc.a defines too); if that dies the same way, the fault is the toolchain's, and the case
# is skipped with a note; otherwise the library's, and the test fails. Debian 13's GCC 14 with
# binutils 2.44 is such a toolchain: a static program it optimises at link time that calls
# <fenv.h>'s functions dies at start-up, in __register_frame_info, because ld places the libm.a
# members the LTO rescan pulls in after crtend.o and drops the zero that ends .eh_frame.
set(skipped_static_programs "")
function(run_static_program program driver)
  execute_process(COMMAND "${program}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(status EQUAL 0)
    return()
  endif()
  if(NOT status MATCHES "Segmentation fault")
    message(FATAL_ERROR "failed (${status}): ${program}\n${out}")
  endif()
  set(twin "${program}_with_the_c_librarys_ldexpl")
  run(${driver} ${ARGN} -static "-I${PREFIX}/include" "-I${cases_dir}" "${program_source}" -lm -o "${twin}")
  execute_process(COMMAND "${twin}" RESULT_VARIABLE twin_status OUTPUT_QUIET ERROR_QUIET)
  if(NOT twin_status STREQUAL status)
    message(FATAL_ERROR "${program} died (${status}), but the same program with the C library's __ldexpl "
                        "did not (${twin_status}): the fault is this library's")
  endif()
  message(STATUS "skipped ${program}: it dies (${status}) with the C library's __ldexpl as with this "
                 "library's, a fault of the toolchain")
  set(skipped_static_programs "${skipped_static_programs} ${program}" PARENT_SCOPE)
endfunction()

foreach(compiler gcc clang)
  if(compiler STREQUAL "gcc")
    set(driver "${GCC}")
    set(modes "-flto=auto" "-flto=auto -ffat-lto-objects")
    set(linkers bfd gold)  # lld reads no GCC intermediate code
  else()
    set(driver "${CLANG}")
    set(modes "-flto" "-flto=thin")
    set(linkers bfd gold lld)
  endif()
  if(NOT driver)
    continue()
  endif()
  foreach(mode IN LISTS modes)
    separate_arguments(lto_flags UNIX_COMMAND "${mode}")
    string(REGEX REPLACE "[^a-z0-9]+" "_" mode_name "${compiler}${mode}")
    set(work "${PREFIX}/${mode_name}")
    file(MAKE_DIRECTORY "${work}")
    set(flags ${target_flags} -O2 ${lto_flags})
    foreach(linker IN LISTS linkers)
      set(link_flags ${flags} -fuse-ld=${linker})
      set(program "${work}/readme_${linker}")
      run(${driver} ${link_flags} "-I${PREFIX}/include" "-I${cases_dir}" -DLDEXPL_DYNAMIC "${program_source}"
          "-L${PREFIX}/${LIBDIR}" -lldexpl -lm "-Wl,-rpath,${PREFIX}/${LIBDIR}" -o "${program}")
      check_dynamic("${program}")
      set(program "${work}/pkg_config_shared_${linker}")
      run(${driver} ${link_flags} "-I${cases_dir}" -DLDEXPL_DYNAMIC "${program_source}" ${pkg_config_shared} -lm
          "-Wl,-rpath,${PREFIX}/${LIBDIR}" -o "${program}")
      check_dynamic("${program}")
      set(program "${work}/pkg_config_static_${linker}")
      run(${driver} ${link_flags} -static "-I${cases_dir}" "${program_source}" ${pkg_config_static} -lm -o "${program}")
      check_static("${program}")
      run("${work}/readme_${linker}")
      run("${work}/pkg_config_shared_${linker}")
      run_static_program("${work}/pkg_config_static_${linker}" ${driver} ${link_flags})
    endforeach()
    string(REPLACE ";" " " flags_text "${flags}")
    string(REPLACE ";" "," linkers_text "${linkers}")
    run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/link_time_optimised" -B "${work}/cmake" -G "${GENERATOR}"
        "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DCMAKE_C_COMPILER=${driver}" "-DCMAKE_C_FLAGS=${flags_text}"
        "-DCMAKE_EXE_LINKER_FLAGS=${flags_text}" -DCMAKE_BUILD_TYPE=None "-DCASES_DIR=${cases_dir}"
        "-DPROGRAM=${program_source}" "-DLINKERS=${linkers_text}")
    run(${CMAKE_COMMAND} --build "${work}/cmake")
    foreach(linker IN LISTS linkers)
      check_dynamic("${work}/cmake/shared_${linker}")
      check_static("${work}/cmake/static_${linker}")
      run("${work}/cmake/shared_${linker}")
      run_static_program("${work}/cmake/static_${linker}" ${driver} ${flags} -fuse-ld=${linker})
    endforeach()
  endforeach()
endforeach()
message(STATUS "link-time optimised programs by -lldexpl, pkg-config (shared, static) and find_package (shared, static), each checked by its binary and run")
if(skipped_static_programs)
  message(STATUS "skipped for the toolchain's fault:${skipped_static_programs}")
endif()
