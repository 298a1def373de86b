/* SPDX-License-Identifier: MIT */
/* <ldexpl.h> beside <math.h> (and, in C++, <cmath>), in the order LDEXPL_FIRST says, compiled as
   C or as C++ under the standard and the flags the header test gives; run, it checks one call and
   one range error. */
#ifdef LDEXPL_FIRST
#include <ldexpl.h>
#endif
#ifdef __cplusplus
#include <cmath>
#endif
#include <math.h>
#ifndef LDEXPL_FIRST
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
  overflowed = __ldexpl(one_and_a_half, huge);
  return scaled == 24.0L && overflowed > 1.0e4000L && errno == ERANGE ? 0 : 1;
}
