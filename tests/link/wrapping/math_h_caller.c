/* SPDX-License-Identifier: MIT */
/* A call compiled with <math.h> alone: a call of the plain name ldexpl. */
#include <math.h>

long double scaled_with_math_h(long double x, int exp) { return ldexpl(x, exp); }
