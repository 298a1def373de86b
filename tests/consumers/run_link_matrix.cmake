# SPDX-License-Identifier: MIT
# Programs reach the installed library by every recipe a user follows (the README's -lldexpl,
# pkg-config shared and --static, find_package's ldexpl::ldexpl and ldexpl::ldexpl_static), built
# by GCC and by clang at -O0 and -O2, with and without -fno-builtin and link-time optimisation
# (GCC: -flto=auto, with and without -ffat-lto-objects; clang: -flto and -flto=thin), linked by
# each installed linker that can link that compiler's objects, with the library named ahead of libm and,
# for a shared link, after it: the case table's program in C, calling ldexpl and __ldexpl, and in
# C++, calling std::ldexp too, a C++ program whose only call is std::ldexp, and (where gfortran is
# installed) a Fortran program that binds either name by bind(c). First, a file that includes the
# header and calls nothing must not link without the library.
# Each program is checked by its binary first. Built with the header, it needs libldexpl.so.1 and
# its calls of ldexpl and __ldexpl bind to this library's version node, or it holds this library's
# code. Only std::ldexp, a call of the built-in function, and Fortran's bind(c, name='ldexpl') are
# calls of the plain name ldexpl, which the C library defines too; where they bind is checked
# against the rule doc/linking.md gives (expected_binding). Only a program whose every reference
# binds here is run: the others would call the C library's ldexpl.
# cmake -DBUILD_DIR=... -DPREFIX=... -DLIBDIR=... -DSOURCE_DIR=... -DCASES=... -DTARGET_FLAGS=...
#       -DGCC=... -DGXX=... -DGFORTRAN=... -DCLANG=... -DCLANGXX=... -DREADELF=... -DNM=... -DGENERATOR=...
#       -P run_link_matrix.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../run_command.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../link/bound_here.cmake")

file(REMOVE_RECURSE "${PREFIX}")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")
get_filename_component(cases_dir "${CASES}" DIRECTORY)
set(program "${SOURCE_DIR}/../case_table/case_table_program")
# The C++ programs are the C source compiled as C++.
set(source_c "${program}.c")
set(source_cxx -x c++ "${program}.c")
separate_arguments(target_flags UNIX_COMMAND "${TARGET_FLAGS}")
set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
execute_process(COMMAND pkg-config --cflags --libs ldexpl OUTPUT_VARIABLE pkg_config_shared
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND pkg-config --static --cflags --libs ldexpl OUTPUT_VARIABLE pkg_config_static
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(pkg_config_shared UNIX_COMMAND "${pkg_config_shared}")
separate_arguments(pkg_config_static UNIX_COMMAND "${pkg_config_static}")
set(library_flags "-L${PREFIX}/${LIBDIR}" -lldexpl)
set(rpath "-Wl,-rpath,${PREFIX}/${LIBDIR}")

# Where a plain-name reference binds (a call compiled to __ldexpl binds here always):
# - GCC names std::ldexp __ldexpl, as it names ldexpl, unless -fno-builtin is given; clang names it
#   ldexpl, and so does Fortran's bind(c, name='ldexpl');
# - a plain-name call binds to the first library on the linker's command line that defines it;
#   of the drivers only g++ moves a -lm it is given after the libraries;
# - except under GCC's link-time optimisation linked by GNU ld, where the C library takes it
#   whatever the order.
# LANGUAGE is c, cxx, or fortran_ldexpl and fortran___ldexpl for the two Fortran bindings.
function(expected_binding out compiler mode language order linker)
  set(plain_name FALSE)
  if(language STREQUAL "fortran_ldexpl" OR (language STREQUAL "cxx" AND (compiler STREQUAL "clang" OR mode MATCHES "-fno-builtin")))
    set(plain_name TRUE)
  endif()
  set(binding here)
  if(plain_name)
    if(compiler STREQUAL "gcc" AND mode MATCHES "-flto" AND linker STREQUAL "bfd")
      set(binding c_library)
    elseif(order STREQUAL "libm_first" AND NOT (compiler STREQUAL "gcc" AND language STREQUAL "cxx"))
      set(binding c_library)
    endif()
  endif()
  set(${out} ${binding} PARENT_SCOPE)
endfunction()

# A dynamically linked program: it needs libldexpl.so.1, __ldexpl binds to this library's version
# node, and a plain ldexpl binds there too, or to the C library's where BINDING says so. Runs the
# program only where everything binds here. A Fortran program binding the plain name refers to it
# alone, and needs the library only where it binds here.
function(check_and_run_dynamic program binding language)
  set(bound_name __ldexpl)
  if(language STREQUAL "fortran_ldexpl")
    set(bound_name ldexpl)
  endif()
  if(NOT binding STREQUAL "c_library")
    check_bound_here("${program}" ${bound_name})
    run("${program}")
    return()
  endif()
  ldexpl_references(references "${program}")
  if(NOT references MATCHES "UND ldexpl@GLIBC_")
    message(FATAL_ERROR "${program}: ldexpl was expected to bind to the C library's: ${references}")
  endif()
  if(bound_name STREQUAL "__ldexpl")
    if(NOT references MATCHES "UND __ldexpl@LDEXPL_1\\.0")
      message(FATAL_ERROR "${program}: __ldexpl does not bind to LDEXPL_1.0: ${references}")
    endif()
    check_needs_the_library("${program}")
  endif()
endfunction()

# link_in_both_orders(NAME LANGUAGE LINK...): LINK (a driver, its flags and the objects) linked
# with -lldexpl ahead of -lm (NAME_readme) and after it (NAME_libm_first), each checked and run by
# check_and_run_dynamic with the binding expected for the calling loop's compiler, mode and linker.
function(link_in_both_orders name language)
  run(${ARGN} ${library_flags} -lm ${rpath} -o "${name}_readme")
  run(${ARGN} -lm ${library_flags} ${rpath} -o "${name}_libm_first")
  expected_binding(binding ${compiler} "${mode}" ${language} ldexpl_first ${linker})
  check_and_run_dynamic("${name}_readme" ${binding} ${language})
  expected_binding(binding ${compiler} "${mode}" ${language} libm_first ${linker})
  check_and_run_dynamic("${name}_libm_first" ${binding} ${language})
  math(EXPR count "${programs_checked} + 2")
  set(programs_checked ${count} PARENT_SCOPE)
endfunction()

# A program linked with the archive: it holds this library's __ldexpl, with ldexpl at the same
# address, and asks no shared object for either name. Then run, or skipped by run_static_program.
function(check_static program)
  run(${NM} "${program}")
  string(REGEX MATCH "\n([0-9a-f]+) T __ldexpl\n" strong "\n${output}")
  set(strong_address "${CMAKE_MATCH_1}")
  string(REGEX MATCH "\n([0-9a-f]+) [TW] ldexpl\n" alias "\n${output}")
  set(alias_address "${CMAKE_MATCH_1}")
  if(NOT output MATCHES " __ldexpl_scale_outside_common_case\n" OR NOT strong OR NOT alias
     OR NOT alias_address STREQUAL strong_address)
    message(FATAL_ERROR "${program} does not hold this library's __ldexpl and ldexpl:\n${output}")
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
function(run_static_program program driver source)
  execute_process(COMMAND "${program}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(status EQUAL 0)
    return()
  endif()
  if(NOT status MATCHES "Segmentation fault")
    message(FATAL_ERROR "failed (${status}): ${program}\n${out}")
  endif()
  set(twin "${program}_with_the_c_librarys_ldexpl")
  run(${driver} ${ARGN} -static "-I${PREFIX}/include" "-I${cases_dir}" "${source}" -lm -o "${twin}")
  execute_process(COMMAND "${twin}" RESULT_VARIABLE twin_status OUTPUT_QUIET ERROR_QUIET)
  if(NOT twin_status STREQUAL status)
    message(FATAL_ERROR "${program} died (${status}), but the same program with the C library's __ldexpl "
                        "did not (${twin_status}): the fault is this library's")
  endif()
  message(STATUS "skipped ${program}: it dies (${status}) with the C library's __ldexpl as with this "
                 "library's, a fault of the toolchain")
  set(skipped_static_programs "${skipped_static_programs} ${program}" PARENT_SCOPE)
endfunction()

# What every file that includes the header costs: it refers to __ldexpl, and so does not link
# without the library.
if(GCC)
  file(WRITE "${PREFIX}/declarations_alone.c" "#include <ldexpl.h>\nint main(void) { return 0; }\n")
  execute_process(COMMAND ${GCC} ${target_flags} "-I${PREFIX}/include" "${PREFIX}/declarations_alone.c"
                          -o "${PREFIX}/declarations_alone" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(status EQUAL 0 OR NOT out MATCHES "undefined reference to `__ldexpl'")
    message(FATAL_ERROR "a file that includes the header linked without the library (${status}):\n${out}")
  endif()
endif()

# The linkers installed: a package build's chroot may lack gold or lld.
set(installed_linkers bfd)
foreach(linker gold lld)
  find_program(ld_${linker} NAMES ld.${linker})
  if(ld_${linker})
    list(APPEND installed_linkers ${linker})
  else()
    message(STATUS "ld.${linker} is not installed: no program is linked by it")
  endif()
endforeach()

# gfortran, where it links for this target (i386 needs its multilib runtime).
if(GFORTRAN)
  file(WRITE "${PREFIX}/empty.f90" "program empty\nend program empty\n")
  execute_process(COMMAND ${GFORTRAN} ${target_flags} "${PREFIX}/empty.f90" -o "${PREFIX}/empty"
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(STATUS "${GFORTRAN} does not link for this target: no Fortran program")
    set(GFORTRAN "")
  endif()
endif()

set(programs_checked 0)
foreach(compiler gcc clang)
  if(compiler STREQUAL "gcc")
    set(driver_c "${GCC}")
    set(driver_cxx "${GXX}")
    set(modes "-O0" "-O2" "-O2 -fno-builtin" "-O2 -flto=auto" "-O2 -flto=auto -ffat-lto-objects"
              "-O2 -flto=auto -fno-builtin")
  else()
    set(driver_c "${CLANG}")
    set(driver_cxx "${CLANGXX}")
    set(modes "-O0" "-O2" "-O2 -fno-builtin" "-O2 -flto" "-O2 -flto=thin" "-O2 -flto -fno-builtin"
              "-O2 -flto=thin -fno-builtin")
  endif()
  if(NOT driver_c OR NOT driver_cxx)
    continue()
  endif()
  foreach(mode IN LISTS modes)
    separate_arguments(mode_flags UNIX_COMMAND "${mode}")
    set(linkers ${installed_linkers})
    if(compiler STREQUAL "gcc" AND mode MATCHES "-flto")
      list(REMOVE_ITEM linkers lld)  # lld reads no GCC intermediate code
    endif()
    string(REGEX REPLACE "[^A-Za-z0-9]+" "_" mode_name "${compiler}${mode}")
    set(work "${PREFIX}/${mode_name}")
    file(MAKE_DIRECTORY "${work}")
    set(flags ${target_flags} ${mode_flags})
    foreach(language c cxx)
      set(driver "${driver_${language}}")
      # Compiled once, linked many times: with LDEXPL_DYNAMIC it also asks where its names resolve.
      run(${driver} ${flags} -c "-I${PREFIX}/include" "-I${cases_dir}" -DLDEXPL_DYNAMIC ${source_${language}}
          -o "${work}/${language}_dynamic.o")
      run(${driver} ${flags} -c "-I${PREFIX}/include" "-I${cases_dir}" ${source_${language}}
          -o "${work}/${language}_static.o")
      foreach(linker IN LISTS linkers)
        set(link ${driver} ${flags} -fuse-ld=${linker})
        set(name "${work}/${language}_${linker}")
        link_in_both_orders("${name}" ${language} ${link} "${work}/${language}_dynamic.o")
        run(${link} "${work}/${language}_dynamic.o" ${pkg_config_shared} -lm ${rpath} -o "${name}_pkg_config")
        expected_binding(binding ${compiler} "${mode}" ${language} ldexpl_first ${linker})
        check_and_run_dynamic("${name}_pkg_config" ${binding} ${language})
        run(${link} -static "${work}/${language}_static.o" ${pkg_config_static} -lm -o "${name}_pkg_config_static")
        check_static("${name}_pkg_config_static")
        run_static_program("${name}_pkg_config_static" ${driver} "${source_${language}}" ${flags} -fuse-ld=${linker})
        math(EXPR programs_checked "${programs_checked} + 2")
      endforeach()
    endforeach()
    if(compiler STREQUAL "gcc" AND GFORTRAN AND NOT mode MATCHES "-fno-builtin")
      foreach(bound_name ldexpl __ldexpl)
        set(object "${work}/fortran_${bound_name}.o")
        run(${GFORTRAN} ${flags} -c "-DSCALER_NAME='${bound_name}'" "${SOURCE_DIR}/fortran_caller.F90" -o "${object}")
        foreach(linker IN LISTS linkers)
          link_in_both_orders("${work}/fortran_${bound_name}_${linker}" fortran_${bound_name}
                              ${GFORTRAN} ${flags} -fuse-ld=${linker} "${object}")
        endforeach()
      endforeach()
    endif()
    run(${driver_cxx} ${flags} -c "-I${PREFIX}/include" "${SOURCE_DIR}/std_ldexp_only.cpp" -o "${work}/std_ldexp_only.o")
    foreach(linker IN LISTS linkers)
      link_in_both_orders("${work}/std_ldexp_only_${linker}" cxx ${driver_cxx} ${flags} -fuse-ld=${linker}
                          "${work}/std_ldexp_only.o")
    endforeach()
    string(REPLACE ";" " " flags_text "${flags}")
    string(REPLACE ";" "," linkers_text "${linkers}")
    run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/link_matrix" -B "${work}/cmake" -G "${GENERATOR}"
        "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DCMAKE_C_COMPILER=${driver_c}" "-DCMAKE_CXX_COMPILER=${driver_cxx}"
        "-DCMAKE_C_FLAGS=${flags_text}" "-DCMAKE_CXX_FLAGS=${flags_text}" "-DCMAKE_EXE_LINKER_FLAGS=${flags_text}"
        -DCMAKE_BUILD_TYPE=None "-DCASES_DIR=${cases_dir}" "-DPROGRAM=${program}" "-DLINKERS=${linkers_text}")
    run(${CMAKE_COMMAND} --build "${work}/cmake")
    foreach(linker IN LISTS linkers)
      foreach(language c cxx)
        set(name "${work}/cmake/${language}_${linker}")
        foreach(order ldexpl_first libm_first)
          expected_binding(binding ${compiler} "${mode}" ${language} ${order} ${linker})
          check_and_run_dynamic("${name}_shared_${order}" ${binding} ${language})
        endforeach()
        check_static("${name}_static")
        run_static_program("${name}_static" ${driver_${language}} "${source_${language}}" ${flags} -fuse-ld=${linker})
        math(EXPR programs_checked "${programs_checked} + 3")
      endforeach()
    endforeach()
  endforeach()
endforeach()
message(STATUS "${programs_checked} programs by -lldexpl, pkg-config (shared, static) and find_package (shared, static), "
               "each checked by its binary, and run where all its calls bind to this library")
if(skipped_static_programs)
  message(STATUS "skipped for the toolchain's fault:${skipped_static_programs}")
endif()
