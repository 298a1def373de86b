/* SPDX-License-Identifier: MIT */
/* Calls that GCC may answer itself, each in a function of its own, compiled to assembly by
   run_compiler_answers.cmake, which reads which functions still call the library. */
#include <ldexpl.h>

long double scaled(long double x, int exp);
long double scaled_by_zero(long double x);
long double smallest_subnormal(void);

long double scaled(long double x, int exp) { return ldexpl(x, exp); }
long double scaled_by_zero(long double x) { return ldexpl(x, 0); }
long double smallest_subnormal(void) { return ldexpl(1.0L, -16445); }
