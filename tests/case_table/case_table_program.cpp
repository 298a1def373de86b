// SPDX-License-Identifier: MIT
// The case table's program as a C++ caller, which also calls std::ldexp(long double, int): libstdc++
// returns __builtin_ldexpl from it, a call that GCC and clang do not name as they name ldexpl.
#include "case_table_program.c"
