// SPDX-License-Identifier: MIT
// The exact scaling in integer arithmetic against the MPFR model: every shift into the
// subnormal range with each rounding decision, the carry into the smallest normal, overflow and
// saturation, subnormal and pseudo-denormal arguments, in every rounding mode and for both signs.
#include "extended/scale.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cfenv>
#include <climits>
#include <cstdint>
#include <vector>

#include "tests/support/call_outcome.h"
#include "tests/support/mpfr_model.h"
#include "tests/support/scaling_inputs.h"

namespace {

using extended::Rounding;
using extended::Scaled;
using namespace testing_support;

static_assert(extended::OVERFLOW_FLAG == FE_OVERFLOW && extended::UNDERFLOW_FLAG == FE_UNDERFLOW &&
              extended::INEXACT_FLAG == FE_INEXACT && extended::INVALID_FLAG == FE_INVALID);

// The model's outcome without errno, which the scaling routine leaves to its caller.
Scaled modelled(ExtendedBits x, int exp, int fenv_mode) {
  const Outcome outcome = model_ldexpl(x, exp, fenv_mode);
  return {outcome.result, static_cast<unsigned>(outcome.flags)};
}

std::string described(const Scaled& scaled) {
  return pattern_text(scaled.result) + " flags=" + flag_names(static_cast<int>(scaled.flags));
}

void expect_as_modelled(ExtendedBits x, int exp) {
  for (const RoundingMode& mode : ROUNDING_MODES) {
    const Scaled expected = modelled(x, exp, mode.value);
    const Scaled actual = extended::scale(x, exp, rounding_of(mode.value));
    EXPECT_EQ(actual, expected) << describe_call(x, exp, mode.value) << "\n  got      " << described(actual)
                                << "\n  expected " << described(expected);
  }
}

// A normal x with an integer bit, a last kept bit, a round bit and sticky bits placed for a shift
// of `shift` places into the subnormal range: each rounding decision at every shift.
TEST(SubnormalResults, EveryShiftWithEachRoundingDecisionAndBothSigns) {
  constexpr int BIASED = 0x3fff;
  for (int shift = 1; shift <= 67; ++shift) {
    const int exp = 1 - shift - BIASED;  // the result's biased exponent before the shift is 1 - shift
    for (const bool odd : {false, true}) {
      for (const bool round : {false, true}) {
        for (const bool sticky : {false, true}) {
          std::uint64_t significand = extended::INTEGER_BIT;
          if (shift < 64) {
            significand |= odd ? std::uint64_t{1} << shift : 0;
            significand |= round ? std::uint64_t{1} << (shift - 1) : 0;
            significand |= sticky && shift >= 2 ? 1 : 0;
          } else {
            significand |= sticky ? 1 : 0;  // the integer bit is the round bit at 64, below it after
          }
          for (const std::uint16_t sign : {std::uint16_t{0}, extended::SIGN_BIT}) {
            expect_as_modelled(pattern(static_cast<std::uint16_t>(sign | BIASED), significand), exp);
          }
        }
      }
    }
  }
}

class Landmarks : public ::testing::TestWithParam<NamedInput> {};

TEST_P(Landmarks, AgreeWithTheModelInEveryMode) { expect_as_modelled(GetParam().x, GetParam().exp); }

INSTANTIATE_TEST_SUITE_P(Scaling, Landmarks, ::testing::ValuesIn(SCALED_LANDMARKS));

// The routine is defined for every pattern and power (run under UndefinedBehaviorSanitizer, an
// undefined shift would stop the test): a zero comes back as it is with no flag, and the
// encodings it is never given by the entry point are taken field by field.
// The range error of a normal x without forming its result, as the FSCALE scaling decides it: for
// every moved exponent from well below the smallest subnormal to well past the largest finite one,
// both signs, significands at and beside the tie at 64 places, and powers at the int extremes,
// in every mode, the same answer as the model's result gives (an infinity or a zero), wherever
// the result is not certain to be finite and non-zero.
TEST(RangeError, AgreesWithTheModelWhereTheResultMayBeAnInfinityOrAZero) {
  int decided = 0;
  for (const RoundingMode& mode : ROUNDING_MODES) {
    for (const std::uint16_t sign : {std::uint16_t{0}, extended::SIGN_BIT}) {
      for (const std::uint64_t significand : {0x8000000000000000, 0x8000000000000001, 0xffffffffffffffff}) {
        for (const std::uint16_t exponent : {std::uint16_t{1}, std::uint16_t{0x3fff}, std::uint16_t{0x7ffe}}) {
          const ExtendedBits x{static_cast<std::uint16_t>(sign | exponent), significand};
          std::vector<int> powers{INT_MIN, INT_MAX, INT_MIN + 1, INT_MAX - 1};
          for (int scaled = -200; scaled <= 0x7fff + 200; ++scaled) {
            if (scaled < 100 || scaled > 0x7fff - 100) {
              powers.push_back(scaled - exponent);
            }
          }
          for (const int exp : powers) {
            const extended::ExponentSum moved = extended::ExponentSum{exponent} + extended::power_within_limit(exp);
            const ExtendedBits expected = modelled(x, exp, mode.value).result;
            const bool range_error = expected.is_infinity() || expected.is_zero();
            if (extended::keeps_a_finite_non_zero_result(moved)) {
              EXPECT_FALSE(range_error) << describe_call(x, exp, mode.value);
              continue;
            }
            ++decided;
            EXPECT_EQ(extended::rounds_to_infinity_or_zero(x, moved, rounding_of(mode.value)), range_error)
                << describe_call(x, exp, mode.value);
          }
        }
      }
    }
  }
  EXPECT_GT(decided, 0);
}

TEST(EveryPattern, ZerosComeBackAsTheyAreWithNoFlag) {
  for (const ExtendedBits zero : {pattern(0x0000, 0), pattern(0x8000, 0)}) {
    for (const int exp : {0, 1, -1, 16384, INT_MAX, INT_MIN}) {
      for (const RoundingMode& mode : ROUNDING_MODES) {
        EXPECT_EQ(extended::scale(zero, exp, rounding_of(mode.value)), (Scaled{zero, 0}))
            << describe_call(zero, exp, mode.value);
      }
    }
  }
}

TEST(EveryPattern, NonCanonicalSignificandsAreScaledFieldByField) {
  struct FieldCase {
    const char* name;
    ExtendedBits x;
    int exp;
    Scaled expected;
  };
  const FieldCase cases[] = {
      // An unnormal keeps its significand: its exponent field moves like a normal's.
      {"unnormal_moved", pattern(0x3fff, 0x4000000000000000), 5, {pattern(0x4004, 0x4000000000000000), 0}},
      {"pseudo_zero_moved", pattern(0x0001, 0), 3, {pattern(0x0004, 0), 0}},
      // Shifted into the subnormal range, an unnormal's significand is that value's.
      {"unnormal_to_subnormal", pattern(0x0001, 0x4000000000000000), -1, {pattern(0x0000, 0x2000000000000000), 0}},
      // A pseudo-denormal is normalised (the model agrees; see the landmarks).
      {"pseudo_denormal", pattern(0x0000, 0x8000000000000000), 0, {pattern(0x0001, 0x8000000000000000), 0}},
  };
  for (const FieldCase& c : cases) {
    for (const RoundingMode& mode : ROUNDING_MODES) {
      const Scaled actual = extended::scale(c.x, c.exp, rounding_of(mode.value));
      EXPECT_EQ(actual, c.expected) << c.name << " " << describe_call(c.x, c.exp, mode.value) << "\n  got "
                                    << described(actual);
    }
  }
  // Infinities, NaNs and every other encoding the entry point hands back: defined for any power.
  for (const ScalingInput& input : differential_inputs(1U << 12, 0x70741)) {
    for (const RoundingMode& mode : ROUNDING_MODES) {
      static_cast<void>(extended::scale(input.x, input.exp, rounding_of(mode.value)));
    }
  }
}

// Every finite, non-zero input of the differential generator, which covers every class of
// argument and every regime of the result.
TEST(Differential, AgreesWithTheModelOnGeneratedInputs) {
  for (const ScalingInput& input : differential_inputs(1U << 14, 0x5ca1ab1e)) {
    if (input.x.is_finite() && !input.x.is_zero()) {
      expect_as_modelled(input.x, input.exp);
    }
  }
}

}  // namespace
