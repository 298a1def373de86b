// SPDX-License-Identifier: MIT
/* A fully static program that calls ldexpl beside the names the C library's static archive keeps
   in the same object as its own __ldexpl: scalbnl, ldexpf64x and scalbnf64x. It links only if that
   object stays out; then all four are this library's code and give ldexpl's results. Exit status
   0 when all hold. */
#define _GNU_SOURCE
#include <errno.h>
#include <math.h>
#include <stdio.h>

#include <ldexpl.h>

typedef long double (*scaler)(long double, int);

/* _Float64x is a type of its own in C (GCC 13 on), with long double's format on x86: these call
   the two _Float64x names with the types they are declared with. */
static long double call_ldexpf64x(long double x, int exp) { return ldexpf64x(x, exp); }
static long double call_scalbnf64x(long double x, int exp) { return scalbnf64x(x, exp); }

int main(void) {
  /* Read back through volatiles: a compiler may assume that declared functions differ, and
     knows what scalbnl and the others compute. */
  static const struct {
    const char* name;
    scaler function;
    void* address;
  } scalers[] = {{"ldexpl", ldexpl, (void*)ldexpl},
                 {"scalbnl", scalbnl, (void*)scalbnl},
                 {"ldexpf64x", call_ldexpf64x, (void*)ldexpf64x},
                 {"scalbnf64x", call_scalbnf64x, (void*)scalbnf64x}};
  volatile long double one = 1.0L;
  int failures = 0;
  for (unsigned i = 0; i < sizeof scalers / sizeof scalers[0]; ++i) {
    scaler volatile function = scalers[i].function;
    void* volatile address = scalers[i].address;
    void* volatile strong = (void*)&__ldexpl;
    if (address != strong) {
      fprintf(stderr, "%s is not this library's __ldexpl\n", scalers[i].name);
      ++failures;
    }
    errno = 0;
    const long double scaled = function(3.0L * one, 4);
    if (scaled != 48.0L || errno != 0) {
      fprintf(stderr, "%s(3, 4) = %Lg with errno %d, want 48 and errno untouched\n", scalers[i].name, scaled, errno);
      ++failures;
    }
    errno = 0;
    const long double overflowed = function(one, 16384);
    if (!isinf(overflowed) || errno != ERANGE) {
      fprintf(stderr, "%s(1, 16384) = %Lg with errno %d, want inf and ERANGE\n", scalers[i].name, overflowed, errno);
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
