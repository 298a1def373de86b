// SPDX-License-Identifier: MIT
// Links the header translation units together and calls through each one.
#include <cstdio>

extern "C" long double header_c_math_first(long double, int);
extern "C" long double header_c_ldexpl_first(long double, int);
long double header_cxx_math_first(long double, int);
long double header_cxx_ldexpl_first(long double, int);

int main() {
  volatile int exp = 1;
  // ldexpl(3, 1) + __ldexpl(3, 1) + |3| = 15 through each unit.
  const bool ok = header_c_math_first(3.0L, exp) == 15.0L && header_c_ldexpl_first(3.0L, exp) == 15.0L &&
                  header_cxx_math_first(3.0L, exp) == 15.0L && header_cxx_ldexpl_first(3.0L, exp) == 15.0L;
  if (!ok) {
    std::fputs("a header unit did not reach the library\n", stderr);
  }
  return ok ? 0 : 1;
}
