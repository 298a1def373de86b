// SPDX-License-Identifier: MIT
// Deterministic inputs for differential testing: arguments of every class spread over every
// biased exponent, and powers aimed at each regime of the result (normal, subnormal, zero,
// overflow and their boundaries) as well as across the whole int range.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/call_outcome.h"

namespace testing_support {

struct ScalingInput {
  ExtendedBits x;
  int exp;
};

[[nodiscard]] std::vector<ScalingInput> differential_inputs(std::size_t count, std::uint64_t seed);

}  // namespace testing_support
