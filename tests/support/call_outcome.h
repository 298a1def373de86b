// SPDX-License-Identifier: MIT
// What one call of a scaling entry point gives: the result's bit pattern, errno afterwards and
// the IEEE flags it raised, observed under a chosen rounding mode.
#pragma once

#include <array>
#include <cfenv>
#include <cstdint>
#include <ostream>
#include <string>

#include "extended/extended_bits.h"
#include "extended/pattern_text.h"

namespace testing_support {

using extended::ExtendedBits;
using Entry = long double (*)(long double, int) noexcept;

// The two names of the entry point; they are one function, so they are told apart by name.
struct NamedEntry {
  const char* name;
  Entry entry;
};

// errno is preset to this before each call, so "untouched" is told apart from "cleared".
inline constexpr int ERRNO_SENTINEL = 12345;

struct RoundingMode {
  int value;
  const char* name;
  friend void PrintTo(const RoundingMode& mode, std::ostream* out) { *out << mode.name; }
};

inline constexpr std::array<RoundingMode, 4> ROUNDING_MODES{{
    {FE_TONEAREST, "to_nearest"},
    {FE_TOWARDZERO, "toward_zero"},
    {FE_UPWARD, "upward"},
    {FE_DOWNWARD, "downward"},
}};

[[nodiscard]] const char* rounding_mode_name(int mode);

// The five standard flags, as a readable list ("overflow|inexact", "none").
[[nodiscard]] std::string flag_names(int flags);

using extended::pattern_text;

// Sign-and-exponent first, as the pattern is written.
[[nodiscard]] constexpr ExtendedBits pattern(std::uint16_t sign_and_exponent, std::uint64_t significand) {
  return {significand, sign_and_exponent};
}

struct Outcome {
  ExtendedBits result;
  int errno_after;
  int flags;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome);
[[nodiscard]] std::string describe_outcome(const Outcome& outcome);

// Calls entry(x, exp) in the given rounding mode with errno at the sentinel and no flag raised;
// restores round-to-nearest afterwards.
[[nodiscard]] Outcome call(Entry entry, ExtendedBits x, int exp, int rounding_mode);

// The outcome of a call that hands its argument back: same bits, no errno, no flag.
[[nodiscard]] inline Outcome returned_as_received(ExtendedBits x) { return {x, ERRNO_SENTINEL, 0}; }

// One line naming an input, for failure messages.
[[nodiscard]] std::string describe_call(ExtendedBits x, int exp, int rounding_mode);

}  // namespace testing_support
