/* SPDX-License-Identifier: MIT */
/* A shared library, or a dynamic program, that embeds the static library and calls the names the
   archive defines for a static link beside the C library's archive. */
#include <math.h>

#include <ldexpl.h>

long double embedder_scale(long double x, int exp);
long double embedder_scale(long double x, int exp) { return __ldexpl(x, exp) + ldexpl(x, exp) + scalbnl(x, exp); }

#ifdef EMBEDDER_PROGRAM
int main(void) {
  volatile int exp = 2;
  return embedder_scale(1.0L, exp) == 12.0L ? 0 : 1;
}
#endif
