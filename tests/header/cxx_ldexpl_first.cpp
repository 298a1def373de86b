// SPDX-License-Identifier: MIT
// <ldexpl.h> with <cmath> and <math.h> in C++, <ldexpl.h> first: the noexcept declarations agree,
// and the version macros are the project's.
#include <ldexpl.h>
#include <math.h>
#include <cmath>

static_assert(noexcept(ldexpl(1.0L, 1)) && noexcept(__ldexpl(1.0L, 1)));

// The header's version is the project's.
static_assert(LDEXPL_VERSION_MAJOR == EXPECTED_VERSION_MAJOR && LDEXPL_VERSION_MINOR == EXPECTED_VERSION_MINOR &&
              LDEXPL_VERSION_PATCH == EXPECTED_VERSION_PATCH);

long double header_cxx_ldexpl_first(long double x, int exp);
long double header_cxx_ldexpl_first(long double x, int exp) { return ldexpl(x, exp) + __ldexpl(x, exp) + std::fabs(x); }
