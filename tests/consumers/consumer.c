// SPDX-License-Identifier: MIT
/* A C consumer of the installed library: <math.h> beside <ldexpl.h>, a range error, a success,
   and the ldexpl it got is this library's. Exit status 0 when all hold. */
#include <errno.h>
#include <math.h>
#include <stdio.h>

#include <ldexpl.h>

int main(void) {
  volatile long double one = 1.0L; /* volatile: no constant folding by the compiler */
  volatile int large = 16384;
  volatile int small = 4;
  int failures = 0;

  errno = 0;
  const long double overflowed = ldexpl(one, large);
  if (!isinf(overflowed) || errno != ERANGE) {
    fprintf(stderr, "ldexpl(1, 16384) = %Lg with errno %d, want inf and ERANGE\n", overflowed, errno);
    ++failures;
  }
  errno = 0;
  const long double scaled = ldexpl(3.0L * one, small);
  if (scaled != 48.0L || errno != 0) {
    fprintf(stderr, "ldexpl(3, 4) = %Lg with errno %d, want 48 and errno untouched\n", scaled, errno);
    ++failures;
  }
  /* Read back through volatiles: a compiler may assume two declared functions differ. */
  void* volatile alias = (void*)&ldexpl;
  void* volatile strong = (void*)&__ldexpl;
  if (alias != strong) {
    fputs("the ldexpl linked is not the ldexpl library's\n", stderr);
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}
