/* SPDX-License-Identifier: MIT */
/* <ldexpl.h> beside <math.h> (and, in C++, <cmath>; in C, <tgmath.h>), in the order the test
   gives: LDEXPL_FIRST, the header first; LDEXPL_USED_FIRST, after an inline function that calls
   ldexpl; LDEXPL_INSIDE_EXTERN_C (C++), inside extern "C"; none, after the C library's headers.
   Compiled as C or as C++ under the standard and the flags the header test gives; run, it checks
   one call and one range error. */
#ifdef LDEXPL_FIRST
#include <ldexpl.h>
#endif
#ifdef __cplusplus
#include <cmath>
#elif defined(LDEXPL_USED_FIRST)
#include <tgmath.h>
#endif
#include <math.h>
#ifdef LDEXPL_USED_FIRST
static long double scaled_before_the_header(long double x, int exp) { return ldexpl(x, exp); }
#endif
#ifdef LDEXPL_INSIDE_EXTERN_C
extern "C" {
#include <ldexpl.h>
}
#elif !defined(LDEXPL_FIRST)
#include <ldexpl.h>
#endif
#include <errno.h>

int main(void) {
  volatile int three = 3;
  volatile int huge = 20000;
  long double one_and_a_half = 1.5L;
  long double scaled;
  long double overflowed;
  errno = 0;
  scaled = __ldexpl(one_and_a_half, three) + ldexpl(one_and_a_half, three);
#ifdef LDEXPL_USED_FIRST
  scaled = scaled / 2.0L + scaled_before_the_header(one_and_a_half, three);
#endif
  overflowed = __ldexpl(one_and_a_half, huge);
  return scaled == 24.0L && overflowed > 1.0e4000L && errno == ERANGE ? 0 : 1;
}
