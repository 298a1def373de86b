// SPDX-License-Identifier: MIT
/* <ldexpl.h> and <math.h> together in C, <ldexpl.h> first: the declarations agree. */
#include <ldexpl.h>
#include <math.h>

long double header_c_ldexpl_first(long double x, int exp);
long double header_c_ldexpl_first(long double x, int exp) { return ldexpl(x, exp) + __ldexpl(x, exp) + fabsl(x); }
