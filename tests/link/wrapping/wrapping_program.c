/* SPDX-License-Identifier: MIT */
/* Calls by both ways a program's calls name the library, and checks that a wrapper or a
   replacement saw both. Run as: wrapping_program wrapped|replaced */
#include <stdio.h>
#include <string.h>

long double scaled_with_the_header(long double x, int exp);
long double scaled_with_math_h(long double x, int exp);
extern int calls_seen;

int main(int argc, char** argv) {
  const int replaced = argc == 2 && strcmp(argv[1], "replaced") == 0;
  /* The library's 3 * 2^1 and 5 * 2^2, or the replacement's 3 + 1 and 5 + 2. */
  const long double with_header = scaled_with_the_header(3.0L, 1);
  const long double with_math_h = scaled_with_math_h(5.0L, 2);
  const int right = calls_seen == 2 && with_header == (replaced ? 4.0L : 6.0L) && with_math_h == (replaced ? 7.0L : 20.0L);
  if (!right) {
    fprintf(stderr, "%s: %d calls seen, results %Lg and %Lg\n", replaced ? "replaced" : "wrapped", calls_seen,
            with_header, with_math_h);
  }
  return right ? 0 : 1;
}
