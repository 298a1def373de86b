// SPDX-License-Identifier: MIT
// The pieces of the floating-point environment the scaling path reads and writes: the x87
// control word, FSCALE itself, and the two ways of raising flags without an x87 operation.
#pragma once

#include <cstdint>

#include "extended/scalbnl.h"

namespace environment {

// FNSTCW: the rounding mode and the exception masks, without waiting and without a flag.
[[nodiscard]] inline std::uint16_t x87_control_word() noexcept {
  std::uint16_t control_word = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control_word));
  return control_word;
}

// x * 2^exp by the x87's own FSCALE, the result stored (FSTP m80, a waiting instruction, so a
// trap that FSCALE signals is taken there) and never compared: an x87 compare would read a
// subnormal result and raise the denormal-operand exception, which FSCALE does not.
[[nodiscard]] inline extended::ExtendedBits fscale(const long double& x, int exp) noexcept {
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

// Sets flags in MXCSR, which <fenv.h> reports together with the x87's. Setting a flag bit there
// never traps, and costs a few nanoseconds where an x87 operation that raises underflow or
// overflow takes a microcode assist on some CPUs. Flags are sticky, so they are mostly set
// already; LDMXCSR, the costly half, is left out then.
inline void raise_in_mxcsr(unsigned flags) noexcept {
  std::uint32_t mxcsr = 0;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  if ((mxcsr & flags) != flags) {
    mxcsr |= flags;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
  }
}

// Sets the same flags in MXCSR by an SSE conversion of a double to float that raises exactly
// them: 2^-600 underflows to a zero (underflow and inexact), 2^600 overflows to an infinity
// (overflow and inexact), 1 + 2^-40 rounds (inexact). On a CPU whose SSE arithmetic takes no
// microcode assist for such results this costs about a nanosecond, where STMXCSR alone waits some
// fifteen cycles on AMD Zen 4 (a multiplication that underflows, measured there, was slower
// too). It traps where MXCSR has that exception unmasked, which feenableexcept does together with
// the x87 control word, and so only where MXCSR was unmasked by other means. On x86_64 the double
// is read from a constant, relative to the instruction pointer. Position-independent i386 code
// would need a helper without unwind information to find a constant, so there the double is put
// together from two integer registers (MOVD, SSE2).
[[gnu::target("sse2")]] inline void raise_by_sse_conversion(unsigned flags) noexcept {
  constexpr std::uint64_t FAR_BELOW_FLOAT = 0x1a70000000000000;  // 2^-600
  constexpr std::uint64_t FAR_ABOVE_FLOAT = 0x6570000000000000;  // 2^600
  constexpr std::uint64_t BETWEEN_FLOATS = 0x3ff0000000001000;   // 1 + 2^-40
#if defined(__x86_64__)
  static constexpr std::uint64_t SOURCES[] = {BETWEEN_FLOATS, FAR_BELOW_FLOAT, FAR_ABOVE_FLOAT};
  const std::size_t source = (flags & extended::OVERFLOW_FLAG) != 0    ? 2
                             : (flags & extended::UNDERFLOW_FLAG) != 0 ? 1
                                                                       : 0;
  __asm__ volatile("cvtsd2ss %0, %%xmm0" : : "m"(SOURCES[source]) : "xmm0");
#else
  const std::uint64_t source = (flags & extended::OVERFLOW_FLAG) != 0    ? FAR_ABOVE_FLOAT
                               : (flags & extended::UNDERFLOW_FLAG) != 0 ? FAR_BELOW_FLOAT
                                                                         : BETWEEN_FLOATS;
  __asm__ volatile(
      "movd %0, %%xmm0\n\t"
      "movd %1, %%xmm1\n\t"
      "punpckldq %%xmm1, %%xmm0\n\t"
      "cvtsd2ss %%xmm0, %%xmm0"
      :
      : "r"(static_cast<std::uint32_t>(source)), "r"(static_cast<std::uint32_t>(source >> 32U))
      : "xmm0", "xmm1");
#endif
}

// The x87 environment as FNSTENV writes it with a 32-bit operand size (28 bytes).
struct X87Environment {
  std::uint16_t control_word;
  std::uint16_t unused_1;
  std::uint16_t status_word;
  std::uint16_t unused_2;
  std::uint32_t rest[5];  // tag word, instruction and operand pointers
};

// Sets flags in the x87 status word, for a CPU without SSE. Only called with the flags masked, so
// loading them raises no trap. FNSTENV masks every exception, and FLDENV puts the masks back.
inline void raise_in_x87(unsigned flags) noexcept {
  X87Environment x87{};
  __asm__ volatile("fnstenv %0" : "=m"(x87));
  x87.status_word = static_cast<std::uint16_t>(x87.status_word | flags);
  __asm__ volatile("fldenv %0" : : "m"(x87));
}

}  // namespace environment
