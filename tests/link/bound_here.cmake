# SPDX-License-Identifier: MIT
# What a dynamically linked program's binary says of where its calls of the library bind, for the
# -P scripts that check a program before they run it.

# ldexpl_references(OUT PROGRAM): PROGRAM's references to either name, as readelf shows them
# ("UND __ldexpl@LDEXPL_1.0", "UND ldexpl@GLIBC_2.2.5", ...).
function(ldexpl_references out program)
  run(${READELF} --dyn-syms -W "${program}")
  string(REGEX MATCHALL "UND [_a-z0-9]*ldexpl[@A-Z_0-9.]*" references "${output}")
  set(${out} "${references}" PARENT_SCOPE)
endfunction()

# check_needs_the_library(PROGRAM): PROGRAM needs libldexpl.so.1.
function(check_needs_the_library program)
  run(${READELF} -d "${program}")
  if(NOT output MATCHES "NEEDED[^\n]*libldexpl\\.so\\.1\\]")
    message(FATAL_ERROR "${program} does not need libldexpl.so.1:\n${output}")
  endif()
endfunction()

# check_bound_here(PROGRAM [NAME]): PROGRAM needs libldexpl.so.1, refers to NAME (__ldexpl unless
# given) at this library's version node, and to neither name at the C library's.
function(check_bound_here program)
  set(name __ldexpl)
  if(ARGC GREATER 1)
    set(name "${ARGV1}")
  endif()
  ldexpl_references(references "${program}")
  if(NOT references MATCHES "UND ${name}@LDEXPL_1\\.0" OR references MATCHES "GLIBC")
    message(FATAL_ERROR "${program}: its calls do not all bind to LDEXPL_1.0: ${references}")
  endif()
  check_needs_the_library("${program}")
endfunction()
