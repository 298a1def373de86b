# SPDX-License-Identifier: MIT
# Whether a sanitizer's (or sanitizer coverage's) instrumentation goes into the library, however
# the build gives it: the environment's flags or CMAKE_<LANG>_FLAGS (from the command line, a
# preset or a toolchain file), their per-configuration forms, the linker flags, and the options
# a parent project puts on its directories or on the library's targets themselves.

# The flags every target of this directory is compiled and linked with, for every configuration.
function(ldexpl_directory_flags out)
  set(flags "${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
  foreach(config IN LISTS CMAKE_BUILD_TYPE CMAKE_CONFIGURATION_TYPES)
    string(TOUPPER "${config}" config)
    string(APPEND flags " ${CMAKE_CXX_FLAGS_${config}} ${CMAKE_SHARED_LINKER_FLAGS_${config}}")
  endforeach()
  get_directory_property(compile_options COMPILE_OPTIONS)
  get_directory_property(link_options LINK_OPTIONS)
  set(${out} "${flags} ${compile_options} ${link_options}" PARENT_SCOPE)
endfunction()

# ON where the flags name a sanitizer (any, or the one named), as the project's own tests decide
# what they can run.
function(ldexpl_sanitized out)
  ldexpl_directory_flags(flags)
  set(${out} OFF PARENT_SCOPE)
  if((ARGC EQUAL 1 AND flags MATCHES "-fsanitize") OR (ARGC EQUAL 2 AND flags MATCHES "-fsanitize=[a-z,-]*${ARGV1}"))
    set(${out} ON PARENT_SCOPE)
  endif()
endfunction()

# The shared library is linked with every symbol resolved, unless it is instrumented: a
# sanitizer's runtime is the executable's, and the library leaves its symbols undefined. Decided
# once the whole build is configured (run at the end of the top-level directory), so that options
# a parent project adds after including this one count too.
function(ldexpl_link_resolving_every_symbol target)
  ldexpl_directory_flags(flags)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS INTERFACE_COMPILE_OPTIONS INTERFACE_LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      string(APPEND flags " ${options}")
    endif()
  endforeach()
  if(NOT flags MATCHES "-fsanitize")
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
