// SPDX-License-Identifier: MIT
// One call of a scaling entry point observed: the result's bit pattern, what errno holds after it
// and the IEEE flags it raised, in a chosen rounding mode. The ldexpl tool prints observations; the
// tests compare them with the MPFR model.
#pragma once

#include <array>
#include <cfenv>
#include <ostream>
#include <string>
#include <string_view>

#include "extended/extended_bits.h"

namespace observation {

using Entry = long double (*)(long double, int) noexcept;

// errno is set to this before each call: no error number of the C library, so that any value the
// call stores, 0 among them, shows as a change.
inline constexpr int ERRNO_SENTINEL = 12345;

struct RoundingMode {
  int value;              // FE_TONEAREST and the others
  std::string_view name;  // as the tool's --mode takes it
};

// The four IEEE rounding modes, in the order the tool prints them.
inline constexpr std::array<RoundingMode, 4> ROUNDING_MODES{{
    {FE_TONEAREST, "to-nearest"},
    {FE_TOWARDZERO, "toward-zero"},
    {FE_UPWARD, "upward"},
    {FE_DOWNWARD, "downward"},
}};

std::ostream& operator<<(std::ostream& out, const RoundingMode& mode);

// The name of a rounding mode of <fenv.h>, "unknown" for another value.
[[nodiscard]] std::string_view rounding_mode_name(int mode);

struct NamedFlag {
  int flag;
  std::string_view name;
};

// The five standard flags, in the order they are listed.
inline constexpr std::array<NamedFlag, 5> FLAG_NAMES{{{FE_INEXACT, "inexact"},
                                                      {FE_UNDERFLOW, "underflow"},
                                                      {FE_OVERFLOW, "overflow"},
                                                      {FE_INVALID, "invalid"},
                                                      {FE_DIVBYZERO, "divbyzero"}}};

// The raised flags' names joined by the separator ("inexact,underflow"), or "none".
[[nodiscard]] std::string flag_names(int flags, std::string_view separator = ",");

struct Outcome {
  extended::ExtendedBits result;
  int errno_after;  // ERRNO_SENTINEL if the call left errno alone
  int flags;        // the standard flags the call raised
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// "unchanged", or the symbolic name of what the call stored ("ERANGE"), or its number.
[[nodiscard]] std::string errno_text(int errno_after);

// "SEEE:MMMMMMMMMMMMMMMM errno=ERANGE flags=overflow,inexact".
std::ostream& operator<<(std::ostream& out, const Outcome& outcome);

// entry(x, exp) called in the given rounding mode with errno at the sentinel and no flag raised;
// round-to-nearest is restored afterwards.
[[nodiscard]] Outcome observe(Entry entry, extended::ExtendedBits x, int exp, int rounding_mode);

}  // namespace observation
