// SPDX-License-Identifier: MIT
// What the ABI has a callee keep, kept on every path, and calls from a stack off the ABI's
// alignment (hand-written assembly, some code generators, i386 code built with
// -mpreferred-stack-boundary=2) answered as aligned ones are: the callee-saved registers, the stack
// pointer, the x87 control word and MXCSR's control bits are as the caller left them, and the
// outcome is the model's, in every build of the library.
#include <gtest/gtest.h>

#include <cerrno>
#include <cfenv>
#include <cstdint>
#include <string>

#include "ldexpl.h"
#include "tests/support/abi_caller.h"
#include "tests/support/call_outcome.h"
#include "tests/support/caller_states.h"
#include "tests/support/mpfr_model.h"
#include "tests/support/scaling_inputs.h"

namespace {

using namespace testing_support;

// Every path, every rounding mode and every misalignment, with every exception masked (the integer
// scaling) and with invalid unmasked, which no scaling raises (the FSCALE path).
TEST(AbiCaller, EveryPathKeepsWhatTheCalleeMustAndGivesTheModelsOutcomeFromAnyStackAlignment) {
  for (const int misalignment : STACK_MISALIGNMENTS) {
    for (const std::uint16_t unmasked : {std::uint16_t{0}, std::uint16_t{0x01}}) {
      for (const NamedInput& path : PATHS) {
        for (const RoundingMode& mode : ROUNDING_MODES) {
          const long double x = path.x.value();
          long double result = 0.0L;
          CalleeLeft left{};
          std::uint16_t control_word_after = 0;
          std::uint32_t mxcsr_after = 0;
          std::fesetround(mode.value);
          const std::uint16_t control_word_before = x87_control_word_unmasking(unmasked);
          errno = ERRNO_SENTINEL;
          std::feclearexcept(FE_ALL_EXCEPT);
          const TrapOutcome run = run_under(control_word_before, MXCSR_DEFAULT, [&] {
            result = call_as_an_abi_caller(&__ldexpl, &x, path.exp, misalignment, &left);
            __asm__ volatile("fnstcw %0" : "=m"(control_word_after));
            mxcsr_after = cpu_has_sse() ? mxcsr() : MXCSR_DEFAULT;
          });
          const std::string call = path.name + std::string(" with the stack ") + std::to_string(misalignment) +
                                   " bytes off, " + (unmasked != 0 ? "invalid unmasked, " : "") +
                                   describe_call(path.x, path.exp, mode.value);
          ASSERT_FALSE(run.trapped) << call;
          for (std::size_t r = 0; r < CALLEE_SAVED.size(); ++r) {
            EXPECT_EQ(left.registers[r], CALLEE_SAVED_PATTERNS[r]) << "%" << CALLEE_SAVED[r] << " changed by " << call;
          }
          EXPECT_EQ(left.stack_pointer_after, left.stack_pointer_before) << call;
          EXPECT_EQ(left.stack_pointer_before % 16, (16U - static_cast<unsigned>(misalignment)) % 16U) << call;
          EXPECT_EQ(control_word_after, control_word_before) << call;
          EXPECT_EQ(mxcsr_after & MXCSR_CONTROL, MXCSR_DEFAULT & MXCSR_CONTROL) << call;
          EXPECT_EQ((Outcome{ExtendedBits::of(result), errno, run.flags}), model_ldexpl(path.x, path.exp, mode.value))
              << call;
        }
      }
    }
  }
}

}  // namespace
