// SPDX-License-Identifier: MIT
/* A C consumer of the installed library: <math.h> beside <ldexpl.h>, a range error and a success
   with their errno and flags, and the ldexpl it got is this library's. Exit status 0 when all
   hold. Link with -lm after the library, for <fenv.h>. */
#include <errno.h>
#include <fenv.h>
#include <math.h>
#include <stdio.h>

#include <ldexpl.h>

int main(void) {
  volatile long double one = 1.0L; /* volatile: no constant folding by the compiler */
  volatile int large = 16384;
  volatile int small = 4;
  int failures = 0;

  errno = 0;
  feclearexcept(FE_ALL_EXCEPT);
  const long double overflowed = ldexpl(one, large);
  const int overflow_flags = fetestexcept(FE_ALL_EXCEPT);
  if (!isinf(overflowed) || errno != ERANGE || overflow_flags != (FE_OVERFLOW | FE_INEXACT)) {
    fprintf(stderr, "ldexpl(1, 16384) = %Lg with errno %d, flags %#x, want inf, ERANGE, overflow|inexact\n", overflowed,
            errno, (unsigned)overflow_flags);
    ++failures;
  }
  errno = 0;
  feclearexcept(FE_ALL_EXCEPT);
  const long double scaled = ldexpl(3.0L * one, small);
  const int exact_flags = fetestexcept(FE_ALL_EXCEPT);
  if (scaled != 48.0L || errno != 0 || exact_flags != 0) {
    fprintf(stderr, "ldexpl(3, 4) = %Lg with errno %d, flags %#x, want 48, errno untouched, no flag\n", scaled, errno,
            (unsigned)exact_flags);
    ++failures;
  }
  /* Read back through volatiles: a compiler may assume two declared functions differ. */
  long double (*volatile alias)(long double, int) = &ldexpl;
  long double (*volatile strong)(long double, int) = &__ldexpl;
  if (alias != strong) {
    fputs("the ldexpl linked is not the ldexpl library's\n", stderr);
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}
