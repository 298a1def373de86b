// SPDX-License-Identifier: MIT
// With an exception unmasked in the x87 control word, ldexpl of a finite, non-zero argument
// delivers SIGFPE exactly when the x87's own FSCALE of the same arguments does, and where it does:
// signalled by an FSCALE inside the library and taken at the waiting instruction after it, for
// every exception the control word can unmask, in every rounding mode, over every regime of the
// result. The values handed back as received (zeros, infinities, NaNs, the encodings the x87
// rejects) never trap, with every exception unmasked, though FSCALE traps on some of them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "ldexpl.h"
#include "tests/support/call_outcome.h"
#include "tests/support/caller_states.h"
#include "tests/support/scaling_inputs.h"

namespace {

using namespace testing_support;

struct Unmasked {
  const char* name;
  std::uint16_t mask_bit;  // in the x87 control word
};
// Invalid operation and division by zero cannot come from scaling a finite value, but a program
// may unmask them all the same; the denormal-operand exception has no <fenv.h> name.
constexpr Unmasked UNMASKED[] = {{"invalid", 0x01},  {"denormal_operand", 0x02}, {"divide_by_zero", 0x04},
                                 {"overflow", 0x08}, {"underflow", 0x10},        {"inexact", 0x20}};

// Runs scale(x, exp) under the given control word, every exception masked in MXCSR.
template <typename Scale>
TrapOutcome run_scaling(Scale scale, const long double& x, int exp, std::uint16_t control_word) {
  return run_under(control_word, MXCSR_DEFAULT, [&] { scale(x, exp); });
}

void through_ldexpl(const long double& x, int exp) {
  volatile long double result = __ldexpl(x, exp);
  static_cast<void>(result);
}

// Every class of finite, non-zero argument and every regime of the result, exact and inexact.
const std::vector<NamedInput>& scaled_arguments() {
  static const std::vector<NamedInput> table{
      {"normal_to_normal", pattern(0x3fff, 0xc000000000000000), 4},
      {"normal_to_exact_subnormal", pattern(0x3fff, 0xc000000000000000), -16383},
      {"normal_to_inexact_subnormal", pattern(0x3fff, 0xc000000000000001), -16383},
      {"normal_to_the_smallest_subnormal_exactly", pattern(0x3fff, 0x8000000000000000), -16445},
      {"normal_to_a_denormal_operand_result", pattern(0x3fff, 0xc000000000000000), -16446},
      {"normal_to_zero", pattern(0xbfff, 0x8000000000000000), -20000},
      {"normal_to_overflow", pattern(0x3fff, 0x8000000000000000), 16384},
      {"largest_finite_up_by_one", pattern(0x7ffe, 0xffffffffffffffff), 1},
      {"subnormal_to_normal", pattern(0x0000, 0x0000000000000001), 100},
      {"subnormal_unchanged", pattern(0x8000, 0x0000000000000003), 0},
      {"subnormal_down_inexact", pattern(0x0000, 0x0000000000000003), -1},
      {"pseudo_denormal", pattern(0x0000, 0x8000000000000001), 0},
      {"most_negative_power", pattern(0x3fff, 0x8000000000000000), INT_MIN},
      {"largest_power", pattern(0x3fff, 0x8000000000000000), INT_MAX},
  };
  return table;
}

// Every class that is handed back as received.
const std::vector<NamedInput>& handed_back_arguments() {
  static const std::vector<NamedInput> table{
      {"zero", pattern(0x8000, 0), INT_MAX},
      {"infinity", pattern(0x7fff, 0x8000000000000000), -5},
      {"quiet_nan", pattern(0x7fff, 0xc000000000000001), 5},
      {"signalling_nan", pattern(0xffff, 0x8000000000000001), 5},
      {"unnormal", pattern(0x3fff, 0x4000000000000000), 5},
      {"pseudo_zero", pattern(0x1234, 0), -3},
      {"pseudo_infinity", pattern(0x7fff, 0), 1},
      {"pseudo_nan", pattern(0xffff, 0x4000000000000001), 1},
  };
  return table;
}

bool is_instruction(const unsigned char* at, unsigned char first, unsigned char second) {
  return at != nullptr && at[0] == first && at[1] == second;
}

std::string library_of(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

TEST(Traps, ComeWhenAndWhereFscaleGivesThemForEveryFiniteNonZeroArgumentExceptionAndMode) {
  constexpr unsigned char FSCALE[] = {0xd9, 0xfd};
  constexpr unsigned char FSTP_ST1[] = {0xdd, 0xd9};
  int trapped_calls = 0;
  for (const Unmasked& unmasked : UNMASKED) {
    for (const RoundingMode& mode : ROUNDING_MODES) {
      std::fesetround(mode.value);
      const std::uint16_t control_word = x87_control_word_unmasking(unmasked.mask_bit);
      std::fesetround(FE_TONEAREST);
      for (const NamedInput& argument : scaled_arguments()) {
        const long double x = argument.x.value();
        const std::string call = std::string(argument.name) + " with " + unmasked.name + " unmasked, " +
                                 describe_call(argument.x, argument.exp, mode.value);
        const bool expected = run_scaling(scale_by_the_x87s_fscale, x, argument.exp, control_word).trapped;
        const TrapOutcome delivered = run_scaling(through_ldexpl, x, argument.exp, control_word);
        EXPECT_EQ(delivered.trapped, expected) << call;
        if (delivered.trapped) {
          ++trapped_calls;
          EXPECT_TRUE(is_instruction(delivered.site.signalled_by, FSCALE[0], FSCALE[1]))
              << "not signalled by FSCALE: " << call;
          EXPECT_TRUE(is_instruction(delivered.site.taken_at, FSTP_ST1[0], FSTP_ST1[1]))
              << "not taken at the FSTP after FSCALE: " << call;
          EXPECT_NE(library_of(delivered.site.taken_at).find("libldexpl.so"), std::string::npos)
              << "taken outside the library: " << call;
        }
      }
    }
  }
  EXPECT_GT(trapped_calls, 0);
}

TEST(Traps, NeverComeForValuesHandedBackWithEveryExceptionUnmasked) {
  constexpr unsigned EVERY_EXCEPTION = 0x3f;
  int fscale_traps = 0;  // the rule is the library's own: FSCALE of some of them does trap
  for (const RoundingMode& mode : ROUNDING_MODES) {
    std::fesetround(mode.value);
    const std::uint16_t control_word = x87_control_word_unmasking(EVERY_EXCEPTION);
    std::fesetround(FE_TONEAREST);
    for (const NamedInput& argument : handed_back_arguments()) {
      const long double x = argument.x.value();
      EXPECT_FALSE(run_scaling(through_ldexpl, x, argument.exp, control_word).trapped)
          << argument.name << " " << describe_call(argument.x, argument.exp, mode.value);
      fscale_traps += run_scaling(scale_by_the_x87s_fscale, x, argument.exp, control_word).trapped ? 1 : 0;
    }
  }
  EXPECT_GT(fscale_traps, 0);
}

// A compare of the result with zero would get this wrong: FSCALE's subnormal result is no
// denormal operand of FSCALE itself, so it must not trap.
TEST(Traps, ASubnormalResultIsNoDenormalOperand) {
  const long double x = pattern(0x3fff, 0xc000000000000000).value();
  std::fesetround(FE_TONEAREST);
  EXPECT_FALSE(run_scaling(through_ldexpl, x, -16446, x87_control_word_unmasking(0x02)).trapped);
}

// feenableexcept, the way a program unmasks them, gives the same traps as the control word.
TEST(Traps, FeenableexceptUnmasksThemAsTheControlWordDoes) {
  const long double tiny_inexact = pattern(0x3fff, 0xc000000000000001).value();
  const long double one = pattern(0x3fff, 0x8000000000000000).value();
  struct Expectation {
    int excepts;
    const long double* x;
    int exp;
    bool delivered;
  };
  const Expectation expectations[] = {{FE_UNDERFLOW, &tiny_inexact, -16383, true},
                                      {FE_INEXACT, &tiny_inexact, -16383, true},
                                      {FE_OVERFLOW, &one, 16384, true},
                                      {FE_OVERFLOW, &one, -16383, false},
                                      {FE_UNDERFLOW, &one, -16383, true}};  // exact but tiny: trapped anyway
  for (const Expectation& e : expectations) {
    feenableexcept(e.excepts);
    std::uint16_t control_word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control_word));
    fedisableexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(run_scaling(through_ldexpl, *e.x, e.exp, control_word).trapped, e.delivered)
        << flag_names(e.excepts) << " exp=" << e.exp;
  }
}

}  // namespace
