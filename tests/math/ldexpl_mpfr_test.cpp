// SPDX-License-Identifier: MIT
// Differential test: both entry points against the MPFR model, bit pattern, errno and the five
// flags, for 2^20 inputs spread over every class, exponent and regime, in every rounding mode
// (LDEXPL_MPFR_INPUT_COUNT=N asks for the first N of them instead, as the runs on emulated CPUs do);
// and the scaling path with this CPU's way of raising flags forced with each scaling, the integer
// one and FSCALE outside the normal range, on the finite, non-zero inputs, whichever the CPU takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ldexpl.h"
#include "math/flag_raising_choice.h"
#include "math/forced_ways.h"
#include "tests/support/call_outcome.h"
#include "tests/support/entry_points.h"
#include "tests/support/mpfr_model.h"
#include "tests/support/scaling_inputs.h"

namespace {

using namespace testing_support;

constexpr std::size_t DEFAULT_INPUT_COUNT = std::size_t{1} << 20;
constexpr std::uint64_t SEED = 0x1d6e5f7a2c3b4d91;
constexpr int REPORTED_MISMATCHES = 10;

std::size_t input_count() {
  const char* asked = std::getenv("LDEXPL_MPFR_INPUT_COUNT");
  return asked != nullptr ? std::stoul(asked) : DEFAULT_INPUT_COUNT;
}

const std::vector<ScalingInput>& inputs() {
  static const std::vector<ScalingInput> generated = differential_inputs(input_count(), SEED);
  return generated;
}

class AgainstMpfr : public ::testing::TestWithParam<RoundingMode> {};

TEST_P(AgainstMpfr, BothEntryPointsMatchTheModel) {
  const int mode = GetParam().value;
  int mismatches = 0;
  for (const ScalingInput& input : inputs()) {
    const Outcome expected = model_ldexpl(input.x, input.exp, mode);
    for (const NamedEntry& named : ENTRY_POINTS) {
      const Outcome actual = observe(named.entry, input.x, input.exp, mode);
      if (actual != expected && ++mismatches <= REPORTED_MISMATCHES) {
        ADD_FAILURE() << named.name << " " << describe_call(input.x, input.exp, mode) << "\n  got      " << actual
                      << "\n  expected " << expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << 2 * inputs().size() << " calls";
}

TEST_P(AgainstMpfr, EachScalingForcedMatchesTheModel) {
  const int mode = GetParam().value;
  const auto row = static_cast<std::size_t>(flag_raising::way_for(flag_raising::read_cpuid_words()));
  const NamedEntry forced[] = {{"integer_scaling", forced_ways::SCALERS[row]},
                               {"fscale_outside_the_normal_range", forced_ways::FSCALE_SCALERS[row]}};
  int mismatches = 0;
  for (const ScalingInput& input : inputs()) {
    if (!input.x.is_finite() || input.x.is_zero()) {
      continue;
    }
    const Outcome expected = model_ldexpl(input.x, input.exp, mode);
    for (const NamedEntry& named : forced) {
      const Outcome actual = observe(named.entry, input.x, input.exp, mode);
      if (actual != expected && ++mismatches <= REPORTED_MISMATCHES) {
        ADD_FAILURE() << named.name << " " << describe_call(input.x, input.exp, mode) << "\n  got      " << actual
                      << "\n  expected " << expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryRoundingMode, AgainstMpfr, ::testing::ValuesIn(ROUNDING_MODES),
                         [](const ::testing::TestParamInfo<RoundingMode>& info) { return test_name(info.param); });

// The model itself, on cases whose answers are known by hand, so a fault in it cannot hide one
// in the library.
TEST(MpfrModel, AgreesWithHandWorkedCases) {
  EXPECT_EQ(model_ldexpl(pattern(0x3fff, 0x8000000000000000), -16446, FE_TONEAREST),
            (Outcome{pattern(0x0000, 0), ERANGE, FE_UNDERFLOW | FE_INEXACT}));
  EXPECT_EQ(model_ldexpl(pattern(0xbfff, 0x8000000000000000), 16384, FE_TOWARDZERO),
            (Outcome{pattern(0xfffe, 0xffffffffffffffff), ERRNO_SENTINEL, FE_OVERFLOW | FE_INEXACT}));
  EXPECT_EQ(model_ldexpl(pattern(0x0000, 0x8000000000000000), 0, FE_TONEAREST),
            (Outcome{pattern(0x0001, 0x8000000000000000), ERRNO_SENTINEL, 0}));
  EXPECT_EQ(model_ldexpl(pattern(0x7fff, 0x8000000000000001), 5, FE_UPWARD),
            returned_as_received(pattern(0x7fff, 0x8000000000000001)));
}

}  // namespace
