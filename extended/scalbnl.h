// Stand-in for the platform's __scalbnl: x * 2^exp for a finite, non-zero x, computed exactly and
// rounded once in the rounding mode in force, with the IEEE 754 flags of that one rounding.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "extended/extended_bits.h"

namespace extended {

// FSCALE multiplies by 2^trunc(st(1)) in a single rounding that honours the rounding mode and
// delivers correctly rounded subnormals (no double rounding), overflow saturation by mode and
// sign, canonical encodings and exactly the flags IEEE 754 asks for; the precision control does
// not apply to it. Every int converts exactly, so INT_MIN and INT_MAX need no clamping. Both
// operands are read from memory, x where the caller put it; volatile, because the flags it raises
// are effects the compiler does not see.
[[nodiscard]] inline long double scalbnl(const long double& x, int exp) noexcept {
  const int power = exp;  // a copy in memory for FILD, so that exp itself can stay in a register
  long double result = 0.0L;
  __asm__ __volatile__(
      "fildl %[power]\n\t"
      "fldt %[x]\n\t"
      "fscale\n\t"
      "fstp %%st(1)"
      : "=t"(result)
      : [x] "m"(x), [power] "m"(power)
      : "st(1)");  // the power sits below x while FSCALE runs
  return result;
}

// True when x is normal and x * 2^exp is normal as well: the product is then exact, so it raises
// nothing and cannot be a range error. Both range tests are single unsigned compares of the
// exponent less one; in 32 bits the sum wraps to a value far above the range whenever the true
// sum is negative, and it cannot exceed 2^32 - 1, so no int power is misjudged.
[[nodiscard]] inline bool scales_exactly(const long double& x, int exp) noexcept {
  const std::uint32_t biased = ExtendedBits::exponent_field_of(x);
  const std::uint32_t scaled = biased + static_cast<std::uint32_t>(exp);
  return ExtendedBits::integer_bit_of(x) && biased - 1 < MAX_FINITE_BIASED_EXPONENT &&
         scaled - 1 < MAX_FINITE_BIASED_EXPONENT;
}

// x * 2^exp where scales_exactly(x, exp) holds: x's sign and significand under the exponent field
// moved by exp, which is what FSCALE gives for an exact product, with no flag raised. With SSE2
// the ten bytes are put together in a vector register, the significand loaded there straight from
// x, and stored in one piece that FLD m80 forwards from: two integer stores would stall the load,
// and FILD with FSCALE cost more than the whole classification. The image is written over x's own
// sixteen bytes, which belong to this call. Without SSE2 FSCALE does it.
// cppcheck-suppress constParameter ; x is written to where SSE2 is there
[[nodiscard]] inline long double scalbnl_exact(long double& x, int exp) noexcept {
#if defined(__SSE2__) && __SIZEOF_LONG_DOUBLE__ == 16
  const auto moved = static_cast<std::uint16_t>(ExtendedBits::sign_and_exponent_of(x) + static_cast<unsigned>(exp));
  const __m128i significand = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&x));
  _mm_store_si128(reinterpret_cast<__m128i*>(&x), _mm_insert_epi16(significand, moved, 4));
  return unchanged(x);
#else
  return scalbnl(x, exp);
#endif
}

// The range test on the result of scaling a finite, non-zero x: only a positive power can carry it
// to an infinity and only a negative one down to a zero, so one quiet x87 compare in registers
// decides, without the store and reload that a test of its bits would need.
[[nodiscard]] inline bool left_the_range(long double result, int exp) noexcept {
  return exp > 0 ? __builtin_fabsl(result) == __builtin_infl() : result == 0.0L;
}

}  // namespace extended
