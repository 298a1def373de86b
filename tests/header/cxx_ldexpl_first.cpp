// SPDX-License-Identifier: MIT
// <ldexpl.h> with <cmath> and <math.h> in C++, <ldexpl.h> first: the noexcept declarations agree.
#include <ldexpl.h>
#include <math.h>
#include <cmath>

static_assert(noexcept(ldexpl(1.0L, 1)) && noexcept(__ldexpl(1.0L, 1)));

long double header_cxx_ldexpl_first(long double x, int exp);
long double header_cxx_ldexpl_first(long double x, int exp) { return ldexpl(x, exp) + __ldexpl(x, exp) + std::fabs(x); }
