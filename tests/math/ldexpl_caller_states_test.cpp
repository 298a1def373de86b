// SPDX-License-Identifier: MIT
// The states a caller can be in, against the MPFR model over arguments of every class in every
// rounding mode: exceptions unmasked in MXCSR alone, flags raised before the call, and exceptions
// unmasked in the x87 control word (the FSCALE path), and the precision control lowered. Each way
// of raising flags is forced through the scaling path's own code, with the integer scaling and
// with FSCALE outside the normal range, beside the entry point with the choice the library made.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ldexpl.h"
#include "math/flag_raising_ways.h"
#include "math/floating_point_environment.h"
#include "math/forced_ways.h"
#include "tests/support/call_outcome.h"
#include "tests/support/caller_states.h"
#include "tests/support/mpfr_model.h"
#include "tests/support/scaling_inputs.h"

namespace {

using namespace testing_support;

struct Case {
  ScalingInput input;
  int rounding_mode;
  Outcome expected;  // in the default state
};

// Arguments of every class (normal, subnormal, pseudo-denormal, zero, infinity, NaN, rejected)
// with powers aimed at every regime of the result, in every rounding mode.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = [] {
    std::vector<ScalingInput> inputs = differential_inputs(512, 0xca11e5);
    inputs.push_back({pattern(0x3fff, 0xc000000000000001), -16383});  // tiny and inexact
    inputs.push_back({pattern(0x3fff, 0xc000000000000000), -16383});  // tiny and exact
    inputs.push_back({pattern(0xbfff, 0x8000000000000000), 16384});   // overflow
    inputs.push_back({pattern(0x3fff, 0x8000000000000000), INT_MIN});
    inputs.push_back({pattern(0x0000, 0x0000000000000003), -1});  // subnormal argument, inexact
    std::vector<Case> all;
    for (const ScalingInput& input : inputs) {
      for (const RoundingMode& mode : ROUNDING_MODES) {
        all.push_back({input, mode.value, model_ldexpl(input.x, input.exp, mode.value)});
      }
    }
    return all;
  }();
  return table;
}

bool is_scaled(ExtendedBits x) { return x.is_finite() && !x.is_zero(); }

struct CalledFunction {
  std::string name;
  forced_ways::ScalingFunction scale;
  bool needs_sse;
  bool scales_every_class;  // the entry point; the scaling path takes finite, non-zero x only
  friend void PrintTo(const CalledFunction& called, std::ostream* out) { *out << called.name; }
};

// The entry point, and the scaling path with each way of raising flags forced, with either scaling.
template <std::size_t... row>
std::vector<CalledFunction> called_functions(std::index_sequence<row...> /*unused*/) {
  return {{"__ldexpl", &__ldexpl, false, true},
          {"forced_" + std::string(flag_raising::WAYS[row].name), forced_ways::SCALERS[row],
           flag_raising::WAYS[row].needs_sse, false}...,
          {"forced_" + std::string(flag_raising::WAYS[row].name) + "_fscale_outside_the_normal_range",
           forced_ways::FSCALE_SCALERS[row], flag_raising::WAYS[row].needs_sse, false}...};
}

const std::vector<CalledFunction> CALLED_FUNCTIONS =
    called_functions(std::make_index_sequence<flag_raising::WAYS.size()>());

struct Observed {
  bool trapped;
  Outcome outcome;
  int errno_at_trap;
};

// One call under the given control word and MXCSR, with the given flags set before it in the
// given register and errno at the sentinel.
Observed observe(forced_ways::ScalingFunction scale, const Case& c, std::uint16_t unmasked_in_x87,
                 std::uint32_t unmasked_in_mxcsr, unsigned set_before = 0,
                 FlagRegister set_in = FlagRegister::x87_status_word) {
  const long double x = c.input.x.value();
  long double result = 0.0L;
  std::fesetround(c.rounding_mode);
  const std::uint16_t control_word = x87_control_word_unmasking(unmasked_in_x87);
  const std::uint32_t mxcsr_value =
      (cpu_has_sse() ? mxcsr() : MXCSR_DEFAULT) & ~(unmasked_in_mxcsr << MXCSR_MASK_SHIFT);
  std::feclearexcept(FE_ALL_EXCEPT);
  set_flags_in(set_in, set_before);
  errno = ERRNO_SENTINEL;
  const TrapOutcome run = run_under(control_word, mxcsr_value, [&] { result = scale(x, c.input.exp); });
  const int errno_after = errno;
  return {run.trapped, {ExtendedBits::of(result), errno_after, run.flags}, run.errno_at_trap};
}

std::string describe(const CalledFunction& called, const Case& c) {
  return std::string(called.name) + " " + describe_call(c.input.x, c.input.exp, c.rounding_mode);
}

class CallerStates : public ::testing::TestWithParam<CalledFunction> {
 protected:
  void SetUp() override {
    if (GetParam().needs_sse && !cpu_has_sse()) {
      GTEST_SKIP() << "this CPU has no MXCSR";
    }
  }
  void TearDown() override { restore_default_floating_point_state(); }

  [[nodiscard]] static bool applies_to(const Case& c) { return GetParam().scales_every_class || is_scaled(c.input.x); }
};

TEST_P(CallerStates, TheDefaultStateGivesTheModelsOutcome) {
  for (const Case& c : cases()) {
    if (applies_to(c)) {
      const Observed observed = observe(GetParam().scale, c, 0, 0);
      EXPECT_FALSE(observed.trapped) << describe(GetParam(), c);
      EXPECT_EQ(observed.outcome, c.expected) << describe(GetParam(), c);
    }
  }
}

// The x87's own scaling ignores MXCSR, and so does the library: no trap, and the bits, errno and
// flags of the default state, with each exception unmasked in MXCSR alone and all together.
TEST_P(CallerStates, ExceptionsUnmaskedInMxcsrAloneChangeNothing) {
  if (!cpu_has_sse()) {
    GTEST_SKIP() << "this CPU has no MXCSR";
  }
  for (const Exceptions& unmasked : EACH_EXCEPTION_AND_ALL) {
    for (const Case& c : cases()) {
      if (applies_to(c)) {
        const Observed observed = observe(GetParam().scale, c, 0, unmasked.bits);
        EXPECT_FALSE(observed.trapped) << unmasked.name << " unmasked in MXCSR, " << describe(GetParam(), c);
        EXPECT_EQ(observed.outcome, c.expected) << unmasked.name << " unmasked in MXCSR, " << describe(GetParam(), c);
      }
    }
  }
}

// Flags are sticky: the ones set before the call stay set, and the call's own are added, whether
// the earlier ones sit in the x87 status word or in MXCSR (<fenv.h> reports the two as one set).
TEST_P(CallerStates, FlagsSetBeforeStayAndTheCallsAreAdded) {
  std::vector<FlagRegister> registers{FlagRegister::x87_status_word};
  if (cpu_has_sse()) {
    registers.push_back(FlagRegister::mxcsr);
  }
  for (const FlagRegister where : registers) {
    const char* where_name = where == FlagRegister::mxcsr ? " set in MXCSR, " : " set in the x87 status word, ";
    for (const int before : {FE_INEXACT, FE_UNDERFLOW, FE_OVERFLOW | FE_INVALID, FE_DIVBYZERO}) {
      for (const Case& c : cases()) {
        if (applies_to(c)) {
          const Observed observed = observe(GetParam().scale, c, 0, 0, static_cast<unsigned>(before), where);
          const Outcome expected{c.expected.result, c.expected.errno_after, c.expected.flags | before};
          EXPECT_EQ(observed.outcome, expected) << flag_names(before) << where_name << describe(GetParam(), c);
        }
      }
    }
  }
}

// The precision control narrows FADD, FMUL and their kind, not FSCALE, nor the library: with it
// at 24 and 53 bits every outcome is the one at full precision, to the last significand bit.
TEST_P(CallerStates, ALoweredPrecisionChangesNothing) {
  constexpr std::uint16_t PRECISION_FIELD = 0x0300;
  for (const std::uint16_t precision : {std::uint16_t{0x0000}, std::uint16_t{0x0200}}) {
    for (const Case& c : cases()) {
      if (applies_to(c)) {
        std::fesetround(c.rounding_mode);
        const auto control_word =
            static_cast<std::uint16_t>((x87_control_word_unmasking(0) & ~PRECISION_FIELD) | precision);
        const long double x = c.input.x.value();
        long double result = 0.0L;
        std::feclearexcept(FE_ALL_EXCEPT);
        errno = ERRNO_SENTINEL;
        const TrapOutcome run = run_under(control_word, cpu_has_sse() ? mxcsr() : MXCSR_DEFAULT,
                                          [&] { result = GetParam().scale(x, c.input.exp); });
        const Outcome observed{ExtendedBits::of(result), errno, run.flags};
        EXPECT_EQ(observed, c.expected) << "precision field " << precision << ", " << describe(GetParam(), c);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWay, CallerStates, ::testing::ValuesIn(CALLED_FUNCTIONS),
                         [](const ::testing::TestParamInfo<CalledFunction>& info) {
                           return std::string(info.param.name);
                         });

// With any x87 exception unmasked a finite, non-zero x is scaled by FSCALE, whichever scaling the
// CPU has otherwise: where the x87's own FSCALE takes no trap (the call raises nothing unmasked),
// the library takes none either and gives the bits, errno and flags of the default state; where
// FSCALE traps, so does the library, before it stores any range error: a handler that reads errno
// or jumps out finds it as the caller left it. The values handed back take no trap, and come back
// as in the default state.
TEST_P(CallerStates, TrapsWhereFscaleDoesBeforeAnyErrnoForScaledValuesOnlyAndOtherwiseGivesTheDefaultOutcome) {
  int untrapped_scaled_calls = 0;
  for (const Exceptions& unmasked : EACH_EXCEPTION) {
    for (const Case& c : cases()) {
      if (!applies_to(c)) {
        continue;
      }
      std::fesetround(c.rounding_mode);
      const long double x = c.input.x.value();
      const bool fscale_traps =
          is_scaled(c.input.x) && run_under(x87_control_word_unmasking(unmasked.bits), MXCSR_DEFAULT, [&] {
                                    scale_by_the_x87s_fscale(x, c.input.exp);
                                  }).trapped;
      const Observed observed = observe(GetParam().scale, c, static_cast<std::uint16_t>(unmasked.bits), 0);
      EXPECT_EQ(observed.trapped, fscale_traps) << unmasked.name << " unmasked in the x87, " << describe(GetParam(), c);
      if (observed.trapped && ERRNO_SEEN_BY_A_HANDLER) {
        EXPECT_EQ(observed.errno_at_trap, ERRNO_SENTINEL)
            << "errno stored before the trap: " << unmasked.name << " unmasked in the x87, " << describe(GetParam(), c);
      }
      if (!fscale_traps) {
        EXPECT_EQ(observed.outcome, c.expected) << unmasked.name << " unmasked in the x87, " << describe(GetParam(), c);
        untrapped_scaled_calls += is_scaled(c.input.x) ? 1 : 0;
      }
    }
  }
  EXPECT_GT(untrapped_scaled_calls, 0) << "no case reached the FSCALE path without a trap";
}

}  // namespace
