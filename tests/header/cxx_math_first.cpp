// SPDX-License-Identifier: MIT
// <ldexpl.h> with <cmath> and <math.h> in C++, the standard headers first: the noexcept declarations agree.
#include <math.h>

#include <cmath>

#include <ldexpl.h>  // after the standard library's declarations

static_assert(noexcept(ldexpl(1.0L, 1)) && noexcept(__ldexpl(1.0L, 1)));

long double header_cxx_math_first(long double x, int exp);
long double header_cxx_math_first(long double x, int exp) { return ldexpl(x, exp) + __ldexpl(x, exp) + std::fabs(x); }
