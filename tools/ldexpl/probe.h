// SPDX-License-Identifier: MIT
// One call of ldexpl in a given rounding mode, with what it left in errno and the flags.
#pragma once

#include "extended/extended_bits.h"
#include "tools/ldexpl/arguments.h"

namespace ldexpl_tool {

struct Observation {
  RoundingMode mode{};
  extended::ExtendedBits result{0, 0};
  bool range_error = false;  // errno was ERANGE after the call
  int flags = 0;             // the standard flags the call raised
};

[[nodiscard]] Observation observe(extended::ExtendedBits x, int exp, RoundingMode mode);

}  // namespace ldexpl_tool
