// SPDX-License-Identifier: MIT
/* A program with its own strong ldexpl, linked against the static library: the link must not
   fail on a duplicate definition, its ldexpl must be its own and __ldexpl must be the library's. */
#include <stdio.h>

#include <ldexpl.h>

long double ldexpl(long double x, int exp) {
  (void)x;
  (void)exp;
  return -42.0L;
}

int main(void) {
  volatile int exp = 4;
  const long double own = ldexpl(3.0L, exp);
  const long double library = __ldexpl(3.0L, exp);
  if (own != -42.0L || library != 48.0L) {
    fprintf(stderr, "ldexpl gave %Lg (want -42, the program's own), __ldexpl gave %Lg (want 48)\n", own, library);
    return 1;
  }
  return 0;
}
