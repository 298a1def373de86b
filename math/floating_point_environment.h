// SPDX-License-Identifier: MIT
// The pieces of the floating-point environment the scaling path reads and writes: the x87
// control word, FSCALE itself, and the three ways of raising flags, none of which can trap.
#pragma once

#include <cstdint>

#include "extended/scale.h"

// Internal linkage throughout: a program's own functions of the same names cannot merge with
// these in a static link.
namespace environment {
namespace {

// FNSTCW: the rounding mode and the exception masks, without waiting and without a flag.
[[nodiscard]] inline std::uint16_t x87_control_word() noexcept {
  std::uint16_t control_word = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control_word));
  return control_word;
}

// The rounding direction the control word's rounding-control field (bits 10-11) gives, which
// FSCALE honours.
[[nodiscard]] constexpr extended::Rounding rounding_of_control_word(std::uint16_t control_word) noexcept {
  constexpr unsigned ROUNDING_CONTROL_SHIFT = 10;
  return static_cast<extended::Rounding>((control_word >> ROUNDING_CONTROL_SHIFT) & 3U);
}

// The control word's six exception masks, each at its flag's place in the status word: all set by
// default.
inline constexpr std::uint16_t EVERY_EXCEPTION_MASKED = extended::ALL_FLAGS;

// x * 2^exp by the x87's own FSCALE, the result stored and never compared: an x87 compare would
// read a subnormal result and raise the denormal-operand exception, which FSCALE does not. A trap
// that FSCALE signals is taken at the next waiting x87 instruction, the FSTP that drops the power.
[[nodiscard]] inline extended::ExtendedBits fscale(const extended::PassedLongDouble& x, int exp) noexcept {
  long double result = 0.0L;
  __asm__ volatile(
      "fildl %2\n\t"
      "fldt %1\n\t"
      "fscale\n\t"
      "fstp %%st(1)\n\t"
      "fstpt %0"
      : "=m"(result)
      : "m"(x), "m"(exp)
      : "st", "st(1)");
  return extended::ExtendedBits::of(result);
}

// x * 2^exp by FSCALE, returned in st(0) as FSCALE left it, its flags raised in the x87 status
// word. A trap that FSCALE signals is taken at the FSTP that drops the power.
[[nodiscard]] inline long double fscale_in_register(const extended::PassedLongDouble& x, const int& exp) noexcept {
  __attribute__((uninitialized)) long double result;  // NOLINT(cppcoreguidelines-init-variables)
  __asm__ volatile(
      "fildl %2\n\t"
      "fldt %1\n\t"
      "fscale\n\t"
      "fstp %%st(1)"
      : "=t"(result)
      : "m"(x), "m"(exp)
      : "st(1)");
  return result;
}

// What each way of raising flags is: it raises the given flags (of extended::INEXACT_FLAG and the
// others), no more.
using RaiseFlags = void(unsigned flags) noexcept;

// The ways below are only used with every x87 exception masked (the scaling path takes FSCALE
// otherwise). None of them may trap whatever MXCSR's masks are: a program may unmask SSE
// exceptions for its own double arithmetic, and the x87's own scaling ignores MXCSR.

// Sets flags in MXCSR, which <fenv.h> reports together with the x87's. Setting a flag bit with
// LDMXCSR never traps, and it takes no microcode assist where x87 or SSE arithmetic that
// underflows or overflows does. Flags are sticky, so the asked-for ones are often set already;
// LDMXCSR, the costly half, is left out then.
inline void raise_in_mxcsr(unsigned flags) noexcept {
  std::uint32_t mxcsr = 0;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  if ((mxcsr & flags) != flags) {
    mxcsr |= flags;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
  }
}

// Sets the same flags in the x87 status word by x87 arithmetic that raises exactly them: a float
// is squared (exactly, in the x87's wide format) and stored as a float again, which overflows for
// 2^100, underflows to zero for 2^-100 (underflow and inexact) and rounds for 1 + 2^-23. With the
// x87's exceptions masked this cannot trap, and it needs no SSE and no MXCSR access, whose reading
// waits on the pipeline on some CPUs; where x87 arithmetic that underflows or overflows takes a
// microcode assist it is slow. The float is an immediate stored on the stack, so it needs no
// constant, nor, on i386, the GOT's address to find one.
inline void raise_by_x87_arithmetic(unsigned flags) noexcept {
  constexpr std::uint32_t SQUARE_OVERFLOWS_FLOAT = 0x71800000;   // 2^100
  constexpr std::uint32_t SQUARE_UNDERFLOWS_FLOAT = 0x0d800000;  // 2^-100
  constexpr std::uint32_t SQUARE_ROUNDS_TO_FLOAT = 0x3f800001;   // 1 + 2^-23
  const std::uint32_t operand = (flags & extended::OVERFLOW_FLAG) != 0    ? SQUARE_OVERFLOWS_FLOAT
                                : (flags & extended::UNDERFLOW_FLAG) != 0 ? SQUARE_UNDERFLOWS_FLOAT
                                                                          : SQUARE_ROUNDS_TO_FLOAT;
  std::uint32_t square = 0;
  __asm__ volatile(
      "flds %1\n\t"
      "fmul %%st(0), %%st\n\t"
      "fstps %0"
      : "=m"(square)
      : "m"(operand)
      : "st");
}

// The x87 environment as FNSTENV writes it with a 32-bit operand size (28 bytes).
struct X87Environment {
  std::uint16_t control_word;
  std::uint16_t unused_1;
  std::uint16_t status_word;
  std::uint16_t unused_2;
  std::uint32_t tag_word;
  std::uint32_t instruction_pointer;
  std::uint32_t instruction_selector_and_opcode;
  std::uint32_t operand_pointer;
  std::uint32_t operand_selector;
};

// Sets flags in the x87 status word directly, by FNSTENV and FLDENV, for any CPU: no arithmetic,
// so no microcode assist, and no SSE. FLDENV of a status word whose flags are masked raises no
// trap; FNSTENV masks every exception, and FLDENV puts the masks back.
inline void raise_in_x87_status_word(unsigned flags) noexcept {
  // FNSTENV writes it whole: never zeroed first (doc/design.md, on -ftrivial-auto-var-init).
  __attribute__((uninitialized)) X87Environment x87;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  __asm__ volatile("fnstenv %0" : "=m"(x87));
  x87.status_word = static_cast<std::uint16_t>(x87.status_word | flags);
  __asm__ volatile("fldenv %0" : : "m"(x87));
}

}  // namespace
}  // namespace environment
