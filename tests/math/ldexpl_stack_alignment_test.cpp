// SPDX-License-Identifier: MIT
// Calls from a stack off the ABI's alignment (hand-written assembly, some code generators, i386
// code built with -mpreferred-stack-boundary=2): every path gives what an aligned call gives.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

#include "ldexpl.h"
#include "tests/support/call_outcome.h"
#include "tests/support/caller_states.h"
#include "tests/support/mpfr_model.h"
#include "tests/support/scaling_inputs.h"

namespace {

using namespace testing_support;

using ScaleFunction = long double (*)(long double, int) noexcept;

// scale(*x, exp) called with the stack pointer `misalignment` bytes past a 16-byte boundary at
// the call instruction, where the ABI wants it on the boundary.
extern "C" [[gnu::naked, gnu::no_instrument_function]] long double call_misaligned(ScaleFunction /*scale*/,
                                                                                   const long double* /*x*/,
                                                                                   int /*exp*/, int /*misalignment*/) {
#if defined(__x86_64__)
  // scale in %rdi, x in %rsi, exp in %edx, misalignment in %ecx; x is passed in 16 bytes of stack.
  __asm__(
      "pushq %rbp\n\t"
      "movq %rsp, %rbp\n\t"
      "andq $-16, %rsp\n\t"
      "movslq %ecx, %rcx\n\t"
      "subq %rcx, %rsp\n\t"
      "subq $16, %rsp\n\t"
      "movq (%rsi), %rax\n\t"
      "movq %rax, (%rsp)\n\t"
      "movq 8(%rsi), %rax\n\t"
      "movq %rax, 8(%rsp)\n\t"
      "movq %rdi, %r11\n\t"
      "movl %edx, %edi\n\t"
      "callq *%r11\n\t"
      "leave\n\t"
      "ret");
#else
  // All four arguments on the stack; x is passed in 12 bytes, exp after it.
  __asm__(
      "pushl %ebp\n\t"
      "movl %esp, %ebp\n\t"
      "andl $-16, %esp\n\t"
      "subl 20(%ebp), %esp\n\t"
      "subl $16, %esp\n\t"
      "movl 12(%ebp), %eax\n\t"
      "movl (%eax), %ecx\n\t"
      "movl %ecx, (%esp)\n\t"
      "movl 4(%eax), %ecx\n\t"
      "movl %ecx, 4(%esp)\n\t"
      "movl 8(%eax), %ecx\n\t"
      "movl %ecx, 8(%esp)\n\t"
      "movl 16(%ebp), %ecx\n\t"
      "movl %ecx, 12(%esp)\n\t"
      "calll *8(%ebp)\n\t"
      "leave\n\t"
      "ret");
#endif
}

#if defined(__x86_64__)
constexpr int MISALIGNMENTS[] = {0, 8};
#else
constexpr int MISALIGNMENTS[] = {0, 4, 8, 12};
#endif

// Every path, every rounding mode, in the default state and with an x87 exception unmasked that
// the call does not raise (the FSCALE path: invalid operation cannot come from scaling).
TEST(StackAlignment, CallsOffTheAbisAlignmentGiveTheModelsOutcomeOnEveryPath) {
  for (const int misalignment : MISALIGNMENTS) {
    for (const std::uint16_t unmasked : {std::uint16_t{0}, std::uint16_t{0x01}}) {
      for (const NamedInput& path : PATHS) {
        for (const RoundingMode& mode : ROUNDING_MODES) {
          const long double x = path.x.value();
          long double result = 0.0L;
          std::fesetround(mode.value);
          errno = ERRNO_SENTINEL;
          std::feclearexcept(FE_ALL_EXCEPT);
          const TrapOutcome run = run_under(x87_control_word_unmasking(unmasked), MXCSR_DEFAULT,
                                            [&] { result = call_misaligned(&__ldexpl, &x, path.exp, misalignment); });
          const Outcome observed{ExtendedBits::of(result), errno, run.flags};
          EXPECT_FALSE(run.trapped) << path.name;
          EXPECT_EQ(observed, model_ldexpl(path.x, path.exp, mode.value))
              << path.name << " with the stack " << misalignment << " bytes off, "
              << (unmasked != 0 ? "invalid unmasked, " : "") << describe_call(path.x, path.exp, mode.value);
        }
      }
    }
  }
}

}  // namespace
