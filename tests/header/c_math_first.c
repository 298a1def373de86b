// SPDX-License-Identifier: MIT
/* <ldexpl.h> and <math.h> together in C, <math.h> first: the declarations agree. */
#include <math.h>

#include <ldexpl.h> /* after the C library's declarations */

long double header_c_math_first(long double x, int exp);
long double header_c_math_first(long double x, int exp) { return ldexpl(x, exp) + __ldexpl(x, exp) + fabsl(x); }
