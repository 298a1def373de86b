/* SPDX-License-Identifier: MIT */
/* A program with its own strong OWN_NAME (ldexpl, scalbnl, ldexpf64x or scalbnf64x), linked
   against the static library, which defines a weak one: the link must not fail on a duplicate
   definition, the program's OWN_NAME must be its own and __ldexpl the library's. */
#include <stdio.h>

/* Declared here, not by <ldexpl.h>: there a definition of ldexpl would define __ldexpl. */
long double __ldexpl(long double x, int exp);

long double OWN_NAME(long double x, int exp);
long double OWN_NAME(long double x, int exp) {
  (void)x;
  (void)exp;
  return -42.0L;
}

int main(void) {
  volatile int exp = 4;
  const long double own = OWN_NAME(3.0L, exp);
  const long double library = __ldexpl(3.0L, exp);
  if (own != -42.0L || library != 48.0L) {
    fprintf(stderr, "the program's own gave %Lg (want -42), __ldexpl gave %Lg (want 48)\n", own, library);
    return 1;
  }
  return 0;
}
