// Stand-in for the platform's __scalbnl: x * 2^exp for a finite, non-zero x, computed exactly and
// rounded once in the rounding mode in force, with the IEEE 754 flags of that one rounding.
#pragma once

#include "extended/extended_bits.h"

namespace extended {

// FSCALE multiplies by 2^trunc(st(1)) in a single rounding that honours the rounding mode and
// delivers correctly rounded subnormals, overflow saturation and the flags. Every int power
// converts exactly to long double, so no clamping is needed.
[[nodiscard]] inline long double fscale(long double x, int exp) noexcept {
  const long double power = exp;
  long double result;
  __asm__("fscale" : "=t"(result) : "0"(x), "u"(power));
  return result;
}

[[nodiscard]] inline long double scalbnl(long double x, int exp) noexcept {
  const ExtendedBits bits = ExtendedBits::of(x);
  // A normal value whose scaled exponent stays in the normal range is scaled exactly by
  // rewriting its exponent field: no rounding, no flag. The bounds on exp keep the sum in int.
  if (bits.is_normal() && exp > -static_cast<int>(MAX_BIASED_EXPONENT) && exp < static_cast<int>(MAX_BIASED_EXPONENT))
      [[likely]] {
    const int scaled_exponent = static_cast<int>(bits.biased_exponent()) + exp;
    if (scaled_exponent > 0 && scaled_exponent <= static_cast<int>(MAX_FINITE_BIASED_EXPONENT)) [[likely]] {
      bits.with_biased_exponent(static_cast<std::uint32_t>(scaled_exponent)).store(x);
      return x;
    }
  }
  // Results that leave the normal range, and subnormal or pseudo-denormal arguments.
  return fscale(x, exp);
}

}  // namespace extended
