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

// Runs scale(x, exp) under the given control word, every exception masked in MXCSR.
template <typename Scale>
TrapOutcome run_scaling(Scale scale, const long double& x, int exp, std::uint16_t control_word) {
  return run_under(control_word, MXCSR_DEFAULT, [&] { scale(x, exp); });
}

void through_ldexpl(const long double& x, int exp) {
  volatile long double result = __ldexpl(x, exp);
  static_cast<void>(result);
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
  for (const Exceptions& unmasked : EACH_EXCEPTION) {
    for (const RoundingMode& mode : ROUNDING_MODES) {
      std::fesetround(mode.value);
      const std::uint16_t control_word = x87_control_word_unmasking(unmasked.bits);
      std::fesetround(FE_TONEAREST);
      for (const NamedInput& argument : SCALED_LANDMARKS) {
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
    for (const NamedInput& argument : HANDED_BACK_LANDMARKS) {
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
