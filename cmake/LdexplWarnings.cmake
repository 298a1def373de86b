# SPDX-License-Identifier: MIT
# Warning flags for the project's own targets; LDEXPL_WERROR makes them errors (CI turns it on).
option(LDEXPL_WERROR "Treat warnings in the project's own code as errors" OFF)

function(ldexpl_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${LDEXPL_WERROR}>:-Werror>)
endfunction()
