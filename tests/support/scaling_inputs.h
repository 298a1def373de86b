// SPDX-License-Identifier: MIT
// Deterministic inputs for differential testing: arguments of every class spread over every
// biased exponent, and powers aimed at each regime of the result (normal, subnormal, zero,
// overflow and their boundaries) as well as across the whole int range.
#pragma once

#include <climits>
#include <cstdint>
#include <ostream>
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
  friend void PrintTo(const NamedInput& input, std::ostream* out) { *out << input.name; }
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

// Every class of finite, non-zero argument and every regime of the result, exact and inexact,
// with the boundaries between them: the arguments the library scales.
inline constexpr NamedInput SCALED_LANDMARKS[] = {
    {"normal_to_normal", pattern(0x3fff, 0xc000000000000000), 4},
    {"normal_to_exact_subnormal", pattern(0x3fff, 0xc000000000000000), -16383},
    {"normal_to_inexact_subnormal", pattern(0x3fff, 0xc000000000000001), -16383},
    {"largest_subnormal_rounds_up_into_the_smallest_normal", pattern(0x3fff, 0xffffffffffffffff), -16383},
    {"negative_carry_into_the_smallest_normal", pattern(0xbfff, 0xffffffffffffffff), -16383},
    {"exact_largest_subnormal", pattern(0x3ffe, 0xfffffffffffffffe), -16382},
    {"smallest_subnormal_exactly", pattern(0x3fff, 0x8000000000000000), -16445},
    {"half_the_smallest_subnormal", pattern(0x3fff, 0x8000000000000000), -16446},
    {"negative_half_the_smallest_subnormal", pattern(0xbfff, 0x8000000000000000), -16446},
    {"just_above_half_the_smallest_subnormal", pattern(0x3fff, 0x8000000000000001), -16446},
    {"normal_to_a_denormal_operand_result", pattern(0x3fff, 0xc000000000000000), -16446},
    {"normal_to_zero", pattern(0xbfff, 0x8000000000000000), -20000},
    {"far_below_the_smallest_subnormal", pattern(0xbfff, 0xc000000000000000), -20000},
    {"largest_finite_exactly", pattern(0x3fff, 0xffffffffffffffff), 16383},
    {"just_past_the_largest_finite", pattern(0x3fff, 0x8000000000000000), 16384},
    {"negative_overflow", pattern(0xbfff, 0x8000000000000000), 16384},
    {"largest_finite_up_by_one", pattern(0x7ffe, 0xffffffffffffffff), 1},
    {"most_negative_power", pattern(0x3fff, 0x8000000000000000), INT_MIN},
    {"largest_finite_by_the_most_negative_power", pattern(0x7ffe, 0xffffffffffffffff), INT_MIN},
    {"largest_power", pattern(0x3fff, 0x8000000000000000), INT_MAX},
    {"negative_by_the_largest_power", pattern(0xbfff, 0x8000000000000000), INT_MAX},
    {"smallest_subnormal_by_the_largest_power", pattern(0x0000, 0x0000000000000001), INT_MAX},
    {"subnormal_to_normal", pattern(0x0000, 0x0000000000000001), 100},
    {"smallest_subnormal_to_one", pattern(0x0000, 0x0000000000000001), 16445},
    {"smallest_subnormal_unchanged", pattern(0x8000, 0x0000000000000001), 0},
    {"subnormal_unchanged", pattern(0x8000, 0x0000000000000003), 0},
    {"subnormal_to_the_largest_finite", pattern(0x0000, 0x7fffffffffffffff), 32829},
    {"subnormal_down_inexact", pattern(0x0000, 0x0000000000000003), -1},
    {"pseudo_denormal", pattern(0x0000, 0x8000000000000001), 0},
    {"negative_pseudo_denormal_down", pattern(0x8000, 0xc000000000000001), -2},
    {"pseudo_denormal_up", pattern(0x0000, 0xffffffffffffffff), 100},
};

// Every class that is handed back as received.
inline constexpr NamedInput HANDED_BACK_LANDMARKS[] = {
    {"zero", pattern(0x8000, 0), INT_MAX},
    {"infinity", pattern(0x7fff, 0x8000000000000000), -5},
    {"quiet_nan", pattern(0x7fff, 0xc000000000000001), 5},
    {"signalling_nan", pattern(0xffff, 0x8000000000000001), 5},
    {"positive_signalling_nan", pattern(0x7fff, 0x8000000000000001), 3},
    {"unnormal", pattern(0x3fff, 0x4000000000000000), 5},
    {"pseudo_zero", pattern(0x1234, 0), -3},
    {"pseudo_infinity", pattern(0x7fff, 0), 1},
    {"pseudo_nan", pattern(0xffff, 0x4000000000000001), 1},
};

}  // namespace testing_support
