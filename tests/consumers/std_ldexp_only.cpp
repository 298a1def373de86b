// SPDX-License-Identifier: MIT
// A C++ caller whose only call is std::ldexp(long double, int), a call of the built-in function:
// its other reference to the library is the one every file including <ldexpl.h> makes.
#include <cmath>
#include <cstdio>

#include <ldexpl.h>

int main() {
  volatile int up = 1;
  volatile int to_the_smallest_subnormal = -16445;
  const bool right = std::ldexp(3.0L, up) == 6.0L &&
                     std::ldexp(1.0L, to_the_smallest_subnormal) == __LDBL_DENORM_MIN__;
  if (!right) {
    std::fputs("std::ldexp gave a wrong value\n", stderr);
  }
  return right ? 0 : 1;
}
