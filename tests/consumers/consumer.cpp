// SPDX-License-Identifier: MIT
// A C++ consumer of the installed library: <cmath> beside <ldexpl.h>, a range error and a success
// with their errno and flags, and the ldexpl it got is this library's. Exit status 0 when all hold.
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdio>

#include <ldexpl.h>

int main() {
  volatile long double one = 1.0L;  // volatile: no constant folding by the compiler
  volatile int large = 16384;
  volatile int small = 4;
  int failures = 0;

  errno = 0;
  std::feclearexcept(FE_ALL_EXCEPT);
  const long double overflowed = ldexpl(one, large);
  const int overflow_flags = std::fetestexcept(FE_ALL_EXCEPT);
  if (!std::isinf(overflowed) || errno != ERANGE || overflow_flags != (FE_OVERFLOW | FE_INEXACT)) {
    std::fprintf(stderr, "ldexpl(1, 16384) = %Lg with errno %d, flags %#x, want inf, ERANGE, overflow|inexact\n",
                 overflowed, errno, static_cast<unsigned>(overflow_flags));
    ++failures;
  }
  errno = 0;
  std::feclearexcept(FE_ALL_EXCEPT);
  const long double scaled = ::ldexpl(3.0L * one, small);
  const int exact_flags = std::fetestexcept(FE_ALL_EXCEPT);
  if (scaled != 48.0L || errno != 0 || exact_flags != 0) {
    std::fprintf(stderr, "ldexpl(3, 4) = %Lg with errno %d, flags %#x, want 48, errno untouched, no flag\n", scaled,
                 errno, static_cast<unsigned>(exact_flags));
    ++failures;
  }
  static_assert(noexcept(::ldexpl(1.0L, 1)));
  // Read back through volatiles: a compiler may assume two declared functions differ.
  void* volatile alias = reinterpret_cast<void*>(&::ldexpl);
  void* volatile strong = reinterpret_cast<void*>(&__ldexpl);
  if (alias != strong) {
    std::fputs("the ldexpl linked is not the ldexpl library's\n", stderr);
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}
