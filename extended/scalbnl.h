// Stand-in for the platform's __scalbnl: x * 2^exp for a finite, non-zero x, computed exactly and
// rounded once in the rounding mode in force, with the IEEE 754 flags of that one rounding.
#pragma once

#include <cstdint>

#include "extended/extended_bits.h"

namespace extended {

// FSCALE multiplies by 2^trunc(st(1)) in a single rounding that honours the rounding mode and
// delivers correctly rounded subnormals (no double rounding), overflow saturation by mode and
// sign, canonical encodings and exactly the flags IEEE 754 asks for. Every int converts exactly,
// so INT_MIN and INT_MAX need no clamping. Both operands are read from memory where the caller
// put them; volatile, because the slow path scales twice on purpose (see math/ldexpl.cpp).
[[nodiscard]] inline long double scalbnl(const long double& x, const int& exp) noexcept {
  long double result = 0.0L;
  __asm__ __volatile__(
      "fildl %[exp]\n\t"
      "fldt %[x]\n\t"
      "fscale\n\t"
      "fstp %%st(1)"
      : "=t"(result)
      : [x] "m"(x), [exp] "m"(exp)
      : "st(1)");  // the power sits below x while FSCALE runs
  return result;
}

// True when x is normal and x * 2^exp is normal as well: the product is then exact, so it raises
// nothing and cannot be a range error. The sum is formed in 64 bits, where no int power overflows.
[[nodiscard]] inline bool scales_exactly(const long double& x, int exp) noexcept {
  const ExtendedBits bits = ExtendedBits::of(x);
  const std::int64_t scaled_exponent = std::int64_t{bits.biased_exponent()} + exp;
  return bits.is_normal() && scaled_exponent >= 1 && scaled_exponent <= MAX_FINITE_BIASED_EXPONENT;
}

// The range test on a scaled result: an infinity or a zero. A scaled result is never a NaN, so
// these x87 compares are quiet, and they classify it in registers, without the store and reload
// that a test of its bits would need.
[[nodiscard]] inline bool is_infinite_or_zero(long double result) noexcept {
  return __builtin_fabsl(result) == __builtin_infl() || result == 0.0L;
}

}  // namespace extended
