// SPDX-License-Identifier: MIT
// x * 2^exp for a finite, non-zero extended value, rounded once in a given rounding mode, in
// integer arithmetic over the typed view: the result's bits and the IEEE flags to raise.
#pragma once

#include <bit>
#include <cstdint>

#include "extended/extended_bits.h"

namespace extended {

// The rounding-control field of the x87 control word (bits 10-11), which FSCALE honours.
enum class Rounding : std::uint8_t { to_nearest = 0, downward = 1, upward = 2, toward_zero = 3 };

inline constexpr unsigned ROUNDING_CONTROL_SHIFT = 10;

[[nodiscard]] constexpr Rounding rounding_of_control_word(std::uint16_t control_word) noexcept {
  return static_cast<Rounding>((control_word >> ROUNDING_CONTROL_SHIFT) & 3U);
}

// Exception flags as the x87 status word and MXCSR both place them, and the x87 control word
// places their masks (so do FE_* of <fenv.h> on x86).
inline constexpr unsigned INVALID_FLAG = 0x01;
inline constexpr unsigned DENORMAL_OPERAND_FLAG = 0x02;
inline constexpr unsigned OVERFLOW_FLAG = 0x08;
inline constexpr unsigned UNDERFLOW_FLAG = 0x10;
inline constexpr unsigned INEXACT_FLAG = 0x20;
inline constexpr unsigned ALL_FLAGS = 0x3f;

struct Scaled {
  ExtendedBits result;
  unsigned flags;  // OVERFLOW_FLAG, UNDERFLOW_FLAG and INEXACT_FLAG
  friend constexpr bool operator==(const Scaled&, const Scaled&) = default;
};

// Rounds the magnitude kept + (dropped part) in the given direction. `round` is the first bit
// below kept, `sticky` whether any bit below it is set. Bitwise, not short-circuit: those bits
// are as good as random, and a branch on them would be mispredicted every other call.
[[nodiscard]] constexpr bool rounds_up(Rounding rounding, bool negative, bool odd, bool round, bool sticky) noexcept {
  switch (rounding) {
    case Rounding::to_nearest:
      return round & (sticky | odd);
    case Rounding::upward:
      return (round | sticky) & (!negative);
    case Rounding::downward:
      return negative & (round | sticky);
    case Rounding::toward_zero:
      return false;
  }
  return false;
}

// The value an overflow gives: an infinity, or the largest finite magnitude where the rounding
// mode points back towards zero for x's sign.
[[nodiscard]] constexpr ExtendedBits overflowed(Rounding rounding, bool negative) noexcept {
  const std::uint16_t sign = negative ? SIGN_BIT : 0;
  const bool to_infinity = rounding == Rounding::to_nearest || (rounding == Rounding::upward && !negative) ||
                           (rounding == Rounding::downward && negative);
  if (to_infinity) {
    return {INTEGER_BIT, static_cast<std::uint16_t>(sign | MAX_BIASED_EXPONENT)};
  }
  return {~std::uint64_t{0}, static_cast<std::uint16_t>(sign | MAX_FINITE_BIASED_EXPONENT)};
}

// x finite and not zero (normal, subnormal or pseudo-denormal); any int power. The product is
// formed exactly and rounded once, with tininess and overflow judged on it: it has at most 64
// significant bits, so "before rounding" and "after rounding" agree. The result is always a
// canonical encoding (a pseudo-denormal argument comes back normalised).
[[nodiscard]] constexpr Scaled scalbnl(ExtendedBits x, int exp, Rounding rounding) noexcept {
  const bool negative = x.sign();
  const std::uint16_t sign = negative ? SIGN_BIT : 0;
  // x is significand * 2^(e - 16446), where e is the biased exponent of a normal x and 1 for a
  // subnormal or pseudo-denormal (both count units of 2^-16445). Normalised so that the integer
  // bit is set, e may go below 1; in 64 bits neither it nor e + exp can overflow.
  // A normal x has its integer bit set already, so only the others are counted, off the path
  // that most calls take.
  std::uint64_t significand = x.significand();
  std::int64_t biased = std::int64_t{x.biased_exponent()} + exp;
  if (x.biased_exponent() == 0) [[unlikely]] {
    const int leading_zeros = std::countl_zero(significand);
    significand <<= leading_zeros;
    biased += 1 - leading_zeros;
  }

  if (biased > std::int64_t{MAX_FINITE_BIASED_EXPONENT}) {
    return {overflowed(rounding, negative), OVERFLOW_FLAG | INEXACT_FLAG};
  }
  if (biased >= 1) {
    return {{significand, static_cast<std::uint16_t>(sign | biased)}, 0};
  }

  // Tiny: the result counts units of 2^-16445, so the significand is shifted right by 1 - biased.
  const std::int64_t shift = 1 - biased;
  std::uint64_t kept = 0;
  bool round = false;
  bool sticky = false;
  if (shift < 64) {
    kept = significand >> shift;
    round = ((significand >> (shift - 1)) & 1U) != 0;
    sticky = (significand & ((std::uint64_t{1} << (shift - 1)) - 1)) != 0;
  } else {
    round = shift == 64;  // the integer bit is the round bit
    sticky = shift == 64 ? (significand & ~INTEGER_BIT) != 0 : true;
  }
  // Added, not branched on, for the reason above; may carry into the integer bit: the smallest
  // normal, encoded with exponent 1.
  kept += static_cast<std::uint64_t>(rounds_up(rounding, negative, (kept & 1U) != 0, round, sticky));
  const std::uint16_t exponent_field = (kept & INTEGER_BIT) != 0 ? 1 : 0;
  const unsigned flags = static_cast<unsigned>(round | sticky) * (UNDERFLOW_FLAG | INEXACT_FLAG);
  return {{kept, static_cast<std::uint16_t>(sign | exponent_field)}, flags};
}

}  // namespace extended
