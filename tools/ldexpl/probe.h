// SPDX-License-Identifier: MIT
// One call of ldexpl in a given rounding mode, with what it left in errno and the flags.
#pragma once

#include <string>

#include "extended/extended_bits.h"
#include "tools/ldexpl/arguments.h"

namespace ldexpl_tool {

// What errno holds before the call: no error number of the C library, so that any value the call
// stores, 0 among them, shows as a change.
inline constexpr int ERRNO_SENTINEL = -20260;

// "unchanged", or the symbolic name of what the call stored ("ERANGE"), or its number.
[[nodiscard]] std::string errno_text(int errno_after);

struct Observation {
  RoundingMode mode{};
  extended::ExtendedBits result{0, 0};
  int errno_after = 0;  // ERRNO_SENTINEL if the call left errno alone
  int flags = 0;        // the standard flags the call raised
};

[[nodiscard]] Observation observe(extended::ExtendedBits x, int exp, RoundingMode mode);

}  // namespace ldexpl_tool
