// SPDX-License-Identifier: MIT
// x * 2^exp for a finite, non-zero extended value, rounded once in a given rounding mode, in
// integer arithmetic over the typed view: the result's bits and the IEEE flags to raise.
#pragma once

#include <bit>
#include <cstdint>

#include "extended/extended_bits.h"

namespace extended {

// The four rounding directions, numbered as the x87 control word's rounding-control field
// numbers them.
enum class Rounding : std::uint8_t { to_nearest = 0, downward = 1, upward = 2, toward_zero = 3 };

// Exception flags as the x87 status word and MXCSR both place them, and the x87 control word
// places their masks (so do FE_* of <fenv.h> on x86).
inline constexpr unsigned INVALID_FLAG = 0x01;
inline constexpr unsigned DENORMAL_OPERAND_FLAG = 0x02;
inline constexpr unsigned DIVIDE_BY_ZERO_FLAG = 0x04;
inline constexpr unsigned OVERFLOW_FLAG = 0x08;
inline constexpr unsigned UNDERFLOW_FLAG = 0x10;
inline constexpr unsigned INEXACT_FLAG = 0x20;
inline constexpr unsigned ALL_FLAGS = 0x3f;

struct Scaled {
  ExtendedBits result;
  unsigned flags;  // OVERFLOW_FLAG, UNDERFLOW_FLAG and INEXACT_FLAG
  friend constexpr bool operator==(const Scaled&, const Scaled&) = default;
};

// Whether the magnitude kept + (dropped part) rounds up to kept + 1 in the given direction.
// `rest` is the part shifted out, moved to the top of 64 bits: its highest bit weighs half a unit
// of kept, so that half way is rest == 2^63 whatever the shift, one constant where the half would
// otherwise be a value of its own. To nearest it rounds up above the half, and at it when kept is
// odd: rest | odd > 2^63 says both at once. Compared, not branched on: these bits are as good as
// random, and a branch on them would be mispredicted every other call. The mode is the same call
// after call, and rounding to nearest, the default, is tested first.
[[nodiscard]] constexpr bool rounds_up(Rounding rounding, bool negative, bool odd, std::uint64_t rest) noexcept {
  if (rounding == Rounding::to_nearest) [[likely]] {
    return (rest | static_cast<std::uint64_t>(odd)) > INTEGER_BIT;
  }
  if (rounding == Rounding::toward_zero) {
    return false;
  }
  // Upward or downward: away from zero when the mode points the way of x's sign.
  return (rest != 0) & (negative == (rounding == Rounding::downward));
}

// The value an overflow gives: an infinity, or the largest finite magnitude where the rounding
// mode points back towards zero for x's sign.
[[nodiscard]] constexpr ExtendedBits overflowed(Rounding rounding, bool negative) noexcept {
  const std::uint16_t sign = negative ? SIGN_BIT : 0;
  const bool to_infinity = rounding == Rounding::to_nearest || (rounding == Rounding::upward && !negative) ||
                           (rounding == Rounding::downward && negative);
  if (to_infinity) {
    return {static_cast<std::uint16_t>(sign | MAX_BIASED_EXPONENT), INTEGER_BIT};
  }
  return {static_cast<std::uint16_t>(sign | MAX_FINITE_BIASED_EXPONENT), ~std::uint64_t{0}};
}

// The type of e + exp below: 32 bits in GCC's i386 builds, where the sum then takes one register
// instead of two and the scaling fewer spills (clang's i386 code is slower with it), 64 bits
// elsewhere (doc/design.md). In 32 bits the power is first held within 2^16 either way: beyond
// that it takes every e (-62 to 0x7fff) past the largest finite exponent, or more than 64 places
// below the smallest, as 2^16 itself does, so the result is the same.
#if defined(__i386__) && !defined(__clang__)
using ExponentSum = std::int32_t;
inline constexpr int POWER_LIMIT = 0x10000;
[[nodiscard]] constexpr ExponentSum power_within_limit(int exp) noexcept {
  return exp < -POWER_LIMIT ? -POWER_LIMIT : exp > POWER_LIMIT ? POWER_LIMIT : exp;
}
#else
using ExponentSum = std::int64_t;
[[nodiscard]] constexpr ExponentSum power_within_limit(int exp) noexcept { return exp; }
#endif

// Where x * 2^exp is certain to be neither an infinity nor a zero, for a normal x whose exponent
// moved by exp is `scaled` (x's biased exponent + exp): in the normal range, or at most 63 places
// below the smallest normal exponent, where the integer bit is still kept in the subnormal's
// significand whatever the rounding.
[[nodiscard]] constexpr bool keeps_a_finite_non_zero_result(ExponentSum scaled) noexcept {
  constexpr ExponentSum LOWEST_KEEPING_THE_INTEGER_BIT = -62;
  return scaled >= LOWEST_KEEPING_THE_INTEGER_BIT && scaled <= ExponentSum{MAX_FINITE_BIASED_EXPONENT};
}

// Whether x * 2^exp rounds to an infinity or a zero, a range error, for a normal x whose moved
// exponent `scaled` is not one keeps_a_finite_non_zero_result takes: beyond the largest finite
// exponent the result is an infinity or the largest finite magnitude, and 64 or more places below
// the smallest normal one a zero or the smallest subnormal, as the direction and x's sign decide.
// The same answer as scale()'s result gives, without forming it: a bit for each direction and
// sign. At 64 places to nearest the integer bit weighs half the smallest subnormal: a tie (no
// other bit) rounds to the even zero, anything more up.
[[nodiscard]] constexpr bool rounds_to_infinity_or_zero(ExtendedBits x, ExponentSum scaled,
                                                        Rounding rounding) noexcept {
  // Indexed by the direction's number times two, plus one for a negative x.
  constexpr unsigned ROUNDS_TO_INFINITY = 0b0001'1011;  // to nearest; downward if negative; upward if positive
  constexpr unsigned ROUNDS_TO_ZERO = 0b1110'0111;      // all but downward if negative and upward if positive
  const unsigned index = static_cast<unsigned>(rounding) * 2 + static_cast<unsigned>(x.sign());
  if (scaled > 0) {
    return ((ROUNDS_TO_INFINITY >> index) & 1U) != 0;
  }
  constexpr ExponentSum INTEGER_BIT_AT_THE_HALF = -63;
  if (scaled == INTEGER_BIT_AT_THE_HALF && rounding == Rounding::to_nearest) [[unlikely]] {
    return x.significand() == INTEGER_BIT;
  }
  return ((ROUNDS_TO_ZERO >> index) & 1U) != 0;
}

// x finite and not zero (normal, subnormal or pseudo-denormal); any int power. The product is
// formed exactly and rounded once, with tininess and overflow judged on it: it has at most 64
// significant bits, so "before rounding" and "after rounding" agree. The result is then a
// canonical encoding (a pseudo-denormal argument comes back normalised).
// Defined for every other pattern and power too: a zero comes back as it is, with no flag; any
// other exponent field is moved like a normal x's, the significand as it is (an unnormal stays
// unnormalised, an infinity's or NaN's field may leave the all-ones value).
[[nodiscard]] constexpr Scaled scale(ExtendedBits x, int exp, Rounding rounding) noexcept {
  const bool negative = x.sign();
  const std::uint16_t sign = negative ? SIGN_BIT : 0;
  // x is significand * 2^(e - 16446), where e is the biased exponent of a normal x and 1 for a
  // subnormal or pseudo-denormal (both count units of 2^-16445). Normalised so that the integer
  // bit is set, e may go below 1, to -62; neither it nor e + exp overflows an ExponentSum.
  // A normal x has its integer bit set already, so only the others are counted, off the path
  // that most calls take.
  std::uint64_t significand = x.significand();
  ExponentSum biased = static_cast<ExponentSum>(x.biased_exponent()) + power_within_limit(exp);
  if (x.biased_exponent() == 0) [[unlikely]] {
    if (significand == 0) {
      return {x, 0};
    }
    const int leading_zeros = std::countl_zero(significand);
    significand <<= leading_zeros;
    biased += 1 - leading_zeros;
  }

  if (biased > ExponentSum{MAX_FINITE_BIASED_EXPONENT}) {
    return {overflowed(rounding, negative), OVERFLOW_FLAG | INEXACT_FLAG};
  }
  if (biased >= 1) {
    return {{static_cast<std::uint16_t>(sign | biased), significand}, 0};
  }

  // Tiny: the result counts units of 2^-16445, so the significand is shifted right by 1 - biased.
  // Beyond 64 places the whole significand lies below half the smallest subnormal (a rest of 1
  // stands for it): the result is a zero, or that subnormal where the mode rounds away from zero,
  // and inexact, with no shift.
  const ExponentSum shift = 1 - biased;
  // Marked unlikely only to place it apart from the shifts below, the subnormal results' path.
  if (shift > 64) [[unlikely]] {
    const std::uint64_t away = rounds_up(rounding, negative, false, 1) ? 1 : 0;
    return {{sign, away}, UNDERFLOW_FLAG | INEXACT_FLAG};
  }
  // At 64 nothing is kept and the whole significand is the rest, the integer bit at the half.
  std::uint64_t kept = 0;
  std::uint64_t rest = significand;
  if (shift < 64) {
    kept = significand >> shift;
    rest = significand << (64 - shift);
  }
  // Added, not branched on, for the reason above; may carry into the integer bit: the smallest
  // normal, encoded with exponent 1.
  kept += static_cast<std::uint64_t>(rounds_up(rounding, negative, (kept & 1U) != 0, rest));
  const std::uint16_t exponent_field = (kept & INTEGER_BIT) != 0 ? 1 : 0;
  const unsigned flags = rest != 0 ? UNDERFLOW_FLAG | INEXACT_FLAG : 0;
  return {{static_cast<std::uint16_t>(sign | exponent_field), kept}, flags};
}

}  // namespace extended
