/* SPDX-License-Identifier: MIT */
/* A call compiled with the header: a call of __ldexpl. */
#include <ldexpl.h>

long double scaled_with_the_header(long double x, int exp) { return ldexpl(x, exp); }
