// SPDX-License-Identifier: MIT
// Deterministic inputs for differential testing: arguments of every class spread over every
// biased exponent, and powers aimed at each regime of the result (normal, subnormal, zero,
// overflow and their boundaries) as well as across the whole int range.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "tests/support/call_outcome.h"

namespace testing_support {

struct ScalingInput {
  ExtendedBits x;
  int exp;
};

[[nodiscard]] std::vector<ScalingInput> differential_inputs(std::size_t count, std::uint64_t seed);

// An argument and a power with a name, for a table of cases and its failure messages.
struct NamedInput {
  const char* name;
  ExtendedBits x;
  int exp;
};

// One argument for each path through the library, range errors and values handed back among them.
inline constexpr NamedInput PATHS[] = {
    {"common_case", pattern(0x3fff, 0xc000000000000000), 4},
    {"zero", pattern(0x8000, 0), 5},
    {"infinity", pattern(0x7fff, 0x8000000000000000), 5},
    {"signalling_nan", pattern(0x7fff, 0xa000000000000001), 5},
    {"unnormal", pattern(0x3fff, 0x4000000000000000), 5},
    {"subnormal_result", pattern(0x3fff, 0xc000000000000001), -16383},
    {"subnormal_argument", pattern(0x0000, 0x0000000000000003), 100},
    {"pseudo_denormal", pattern(0x0000, 0x8000000000000001), 0},
    {"total_underflow", pattern(0xbfff, 0x8000000000000000), -20000},
    {"overflow", pattern(0x3fff, 0x8000000000000000), INT_MAX},
    {"held_at_largest", pattern(0x7ffe, 0xffffffffffffffff), 1},
};

}  // namespace testing_support
