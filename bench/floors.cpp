// SPDX-License-Identifier: MIT
// The two floors the library's cost is measured against, compiled apart so that every call is
// a real call with the library's signature: one that returns its argument (the ABI alone) and one
// that does nothing but the x87 FSCALE instruction.
#include "bench/floors.h"

extern "C" long double identity_floor(long double x, int /*exp*/) noexcept { return x; }

extern "C" long double fscale_floor(long double x, int exp) noexcept {
  const long double power = exp;
  long double result = 0.0L;
  __asm__("fscale" : "=t"(result) : "0"(x), "u"(power));
  return result;
}
