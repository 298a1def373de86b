// SPDX-License-Identifier: MIT
// The three ways the scaling path raises flags, each as <fenv.h> reports them, the choice between
// them, and the control word it reads the rounding mode and the masks from.
#include "math/floating_point_environment.h"

#include <cpuid.h>
#include <gtest/gtest.h>

#include <cfenv>

#include "extended/scalbnl.h"
#include "ldexpl.h"
#include "tests/support/call_outcome.h"

namespace {

using testing_support::flag_names;

bool cpu_has(unsigned leaf_1_edx_bit) {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & leaf_1_edx_bit) != 0;
}

constexpr unsigned NO_FEATURE = 0;
constexpr unsigned SSE = 1U << 25;
constexpr unsigned SSE2 = 1U << 26;

bool cpu_has_sse() { return cpu_has(SSE); }

struct Raiser {
  const char* name;
  void (*raise)(unsigned) noexcept;
  unsigned needs;  // a CPUID leaf 1 EDX bit, or none
  friend void PrintTo(const Raiser& raiser, std::ostream* out) { *out << raiser.name; }
};

class RaisingFlags : public ::testing::TestWithParam<Raiser> {};

TEST_P(RaisingFlags, SetsExactlyTheFlagsAskedForAsFetestexceptSeesThem) {
  if (GetParam().needs != NO_FEATURE && !cpu_has(GetParam().needs)) {
    GTEST_SKIP() << "this CPU lacks the instructions";
  }
  for (const unsigned flags : {extended::UNDERFLOW_FLAG | extended::INEXACT_FLAG,
                               extended::OVERFLOW_FLAG | extended::INEXACT_FLAG, extended::INEXACT_FLAG}) {
    std::feclearexcept(FE_ALL_EXCEPT);
    GetParam().raise(flags);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), static_cast<int>(flags)) << flag_names(static_cast<int>(flags));
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0) << "feclearexcept clears them again";
  }
}

TEST_P(RaisingFlags, LeavesTheRoundingModeAndTheMasksAlone) {
  if (GetParam().needs != NO_FEATURE && !cpu_has(GetParam().needs)) {
    GTEST_SKIP() << "this CPU lacks the instructions";
  }
  std::fesetround(FE_UPWARD);
  const std::uint16_t before = environment::x87_control_word();
  GetParam().raise(extended::UNDERFLOW_FLAG | extended::INEXACT_FLAG);
  EXPECT_EQ(environment::x87_control_word(), before);
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  std::fesetround(FE_TONEAREST);
  std::feclearexcept(FE_ALL_EXCEPT);
}

INSTANTIATE_TEST_SUITE_P(BothWays, RaisingFlags,
                         ::testing::Values(Raiser{"mxcsr", environment::raise_in_mxcsr, SSE},
                                           Raiser{"sse_conversion", environment::raise_by_sse_conversion, SSE2},
                                           Raiser{"x87_status_word", environment::raise_in_x87, NO_FEATURE}));

TEST(ControlWord, CarriesTheRoundingModeOfFesetround) {
  for (const testing_support::RoundingMode& mode : testing_support::ROUNDING_MODES) {
    std::fesetround(mode.value);
    const extended::Rounding rounding = extended::rounding_of_control_word(environment::x87_control_word());
    std::fesetround(FE_TONEAREST);
    const extended::Rounding expected = mode.value == FE_TONEAREST  ? extended::Rounding::to_nearest
                                        : mode.value == FE_DOWNWARD ? extended::Rounding::downward
                                        : mode.value == FE_UPWARD   ? extended::Rounding::upward
                                                                    : extended::Rounding::toward_zero;
    EXPECT_EQ(rounding, expected) << mode.name;
  }
}

// The library picks its way once, at load time: MXCSR where the CPU has SSE (by a conversion or
// by writing MXCSR, which look the same from here), the x87 status word where it has not. Run on emulated CPUs with and without SSE, this tests the choice itself.
TEST(LoadTimeChoice, RaisesThroughMxcsrExactlyWhenTheCpuHasSse) {
  const long double tiny_inexact = testing_support::pattern(0x3fff, 0xc000000000000001).value();
  std::feclearexcept(FE_ALL_EXCEPT);
  volatile long double result = __ldexpl(tiny_inexact, -16383);
  static_cast<void>(result);
  std::uint16_t x87_status = 0;
  __asm__ volatile("fnstsw %0" : "=m"(x87_status));
  std::uint32_t mxcsr = 0;
  if (cpu_has_sse()) {
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  }
  const unsigned raised = extended::UNDERFLOW_FLAG | extended::INEXACT_FLAG;
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), static_cast<int>(raised));
  EXPECT_EQ(mxcsr & extended::ALL_FLAGS, cpu_has_sse() ? raised : 0U);
  EXPECT_EQ(x87_status & extended::ALL_FLAGS, cpu_has_sse() ? 0U : raised);
  std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
