// SPDX-License-Identifier: MIT
// What the ABI has a callee keep, kept on every path: the callee-saved registers, the stack
// pointer, the x87 control word and MXCSR's control bits, in every build of the library.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cfenv>
#include <climits>
#include <cstdint>

#include "ldexpl.h"
#include "tests/support/call_outcome.h"
#include "tests/support/caller_states.h"
#include "tests/support/mpfr_model.h"
#include "tests/support/scaling_inputs.h"

namespace {

using namespace testing_support;

using ScaleFunction = long double (*)(long double, int) noexcept;

// The callee-saved registers, set to these patterns before the call, as they are after it, and
// the stack pointer before and after.
#if defined(__x86_64__)
constexpr std::array<const char*, 6> CALLEE_SAVED{"rbx", "rbp", "r12", "r13", "r14", "r15"};
constexpr std::array<std::uintptr_t, 6> PATTERNS{0x1b1b1b1b1b1b1b1b, 0x2c2c2c2c2c2c2c2c, 0x3d3d3d3d3d3d3d3d,
                                                 0x4e4e4e4e4e4e4e4e, 0x5f5f5f5f5f5f5f5f, 0x6a6a6a6a6a6a6a6a};
#else
constexpr std::array<const char*, 4> CALLEE_SAVED{"ebx", "esi", "edi", "ebp"};
constexpr std::array<std::uintptr_t, 4> PATTERNS{0x1b1b1b1b, 0x2c2c2c2c, 0x3d3d3d3d, 0x4e4e4e4e};
#endif

struct Registers {
  std::array<std::uintptr_t, CALLEE_SAVED.size()> after;
  std::uintptr_t stack_pointer_before;
  std::uintptr_t stack_pointer_after;
};

// scale(*x, exp) with the callee-saved registers holding PATTERNS, which are read back into
// *seen after the call; the caller's own values are restored before the return.
extern "C" [[gnu::naked, gnu::no_instrument_function]] long double call_with_patterns(ScaleFunction /*scale*/,
                                                                                      const long double* /*x*/,
                                                                                      int /*exp*/,
                                                                                      Registers* /*seen*/) {
#if defined(__x86_64__)
  // scale in %rdi, x in %rsi, exp in %edx, seen in %rcx.
  __asm__(
      "pushq %rbx\n\t"
      "pushq %rbp\n\t"
      "pushq %r12\n\t"
      "pushq %r13\n\t"
      "pushq %r14\n\t"
      "pushq %r15\n\t"
      "pushq %rcx\n\t"
      "subq $16, %rsp\n\t"
      "movq (%rsi), %rax\n\t"
      "movq %rax, (%rsp)\n\t"
      "movq 8(%rsi), %rax\n\t"
      "movq %rax, 8(%rsp)\n\t"
      "movq %rsp, 48(%rcx)\n\t"
      "movq %rdi, %r11\n\t"
      "movl %edx, %edi\n\t"
      "movabsq $0x1b1b1b1b1b1b1b1b, %rbx\n\t"
      "movabsq $0x2c2c2c2c2c2c2c2c, %rbp\n\t"
      "movabsq $0x3d3d3d3d3d3d3d3d, %r12\n\t"
      "movabsq $0x4e4e4e4e4e4e4e4e, %r13\n\t"
      "movabsq $0x5f5f5f5f5f5f5f5f, %r14\n\t"
      "movabsq $0x6a6a6a6a6a6a6a6a, %r15\n\t"
      "callq *%r11\n\t"
      "movq 16(%rsp), %rax\n\t"
      "movq %rbx, (%rax)\n\t"
      "movq %rbp, 8(%rax)\n\t"
      "movq %r12, 16(%rax)\n\t"
      "movq %r13, 24(%rax)\n\t"
      "movq %r14, 32(%rax)\n\t"
      "movq %r15, 40(%rax)\n\t"
      "movq %rsp, 56(%rax)\n\t"
      "addq $24, %rsp\n\t"
      "popq %r15\n\t"
      "popq %r14\n\t"
      "popq %r13\n\t"
      "popq %r12\n\t"
      "popq %rbp\n\t"
      "popq %rbx\n\t"
      "ret");
#else
  // All four arguments on the stack, at 20(%esp) and up once the registers are pushed, 28 bytes
  // further once the call's arguments are reserved: x in 12 bytes, exp after it.
  __asm__(
      "pushl %ebp\n\t"
      "pushl %ebx\n\t"
      "pushl %esi\n\t"
      "pushl %edi\n\t"
      "subl $28, %esp\n\t"
      "movl 52(%esp), %eax\n\t"
      "movl (%eax), %ecx\n\t"
      "movl %ecx, (%esp)\n\t"
      "movl 4(%eax), %ecx\n\t"
      "movl %ecx, 4(%esp)\n\t"
      "movl 8(%eax), %ecx\n\t"
      "movl %ecx, 8(%esp)\n\t"
      "movl 56(%esp), %eax\n\t"
      "movl %eax, 12(%esp)\n\t"
      "movl 60(%esp), %eax\n\t"
      "movl %esp, 16(%eax)\n\t"
      "movl 48(%esp), %eax\n\t"
      "movl $0x1b1b1b1b, %ebx\n\t"
      "movl $0x2c2c2c2c, %esi\n\t"
      "movl $0x3d3d3d3d, %edi\n\t"
      "movl $0x4e4e4e4e, %ebp\n\t"
      "calll *%eax\n\t"
      "movl 60(%esp), %eax\n\t"
      "movl %ebx, (%eax)\n\t"
      "movl %esi, 4(%eax)\n\t"
      "movl %edi, 8(%eax)\n\t"
      "movl %ebp, 12(%eax)\n\t"
      "movl %esp, 20(%eax)\n\t"
      "addl $28, %esp\n\t"
      "popl %edi\n\t"
      "popl %esi\n\t"
      "popl %ebx\n\t"
      "popl %ebp\n\t"
      "ret");
#endif
}

// Every path, every rounding mode, with every exception masked (the integer scaling) and with
// invalid unmasked, which no scaling raises (the FSCALE path).
TEST(CalleeSaved, RegistersStackPointerAndControlsAreKeptOnEveryPath) {
  for (const std::uint16_t unmasked : {std::uint16_t{0}, std::uint16_t{0x01}}) {
    for (const NamedInput& path : PATHS) {
      for (const RoundingMode& mode : ROUNDING_MODES) {
        const long double x = path.x.value();
        long double result = 0.0L;
        Registers seen{};
        std::uint16_t control_word_after = 0;
        std::uint32_t mxcsr_after = 0;
        std::fesetround(mode.value);
        const std::uint16_t control_word_before = x87_control_word_unmasking(unmasked);
        errno = ERRNO_SENTINEL;
        std::feclearexcept(FE_ALL_EXCEPT);
        const TrapOutcome run = run_under(control_word_before, MXCSR_DEFAULT, [&] {
          result = call_with_patterns(&__ldexpl, &x, path.exp, &seen);
          __asm__ volatile("fnstcw %0" : "=m"(control_word_after));
          mxcsr_after = cpu_has_sse() ? mxcsr() : MXCSR_DEFAULT;
        });
        const std::string call = describe_call(path.x, path.exp, mode.value);
        ASSERT_FALSE(run.trapped) << path.name << ", " << call;
        for (std::size_t r = 0; r < CALLEE_SAVED.size(); ++r) {
          EXPECT_EQ(seen.after[r], PATTERNS[r])
              << "%" << CALLEE_SAVED[r] << " changed by " << path.name << ", " << call;
        }
        EXPECT_EQ(seen.stack_pointer_after, seen.stack_pointer_before) << path.name << ", " << call;
        EXPECT_EQ(control_word_after, control_word_before) << path.name << ", " << call;
        EXPECT_EQ(mxcsr_after & MXCSR_CONTROL, MXCSR_DEFAULT & MXCSR_CONTROL) << path.name << ", " << call;
        EXPECT_EQ((Outcome{ExtendedBits::of(result), errno, run.flags}), model_ldexpl(path.x, path.exp, mode.value))
            << path.name << ", " << call;
      }
    }
  }
}

}  // namespace
