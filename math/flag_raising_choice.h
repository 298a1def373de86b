// SPDX-License-Identifier: MIT
// What suits a CPU, decided from what CPUID reports: the way of raising flags, and whether FSCALE
// scales the results that leave the normal range; each decision a pure function of the CPUID
// words, and the reading of them.
#pragma once

#include <cpuid.h>

#include <cstdint>

namespace flag_raising {
namespace {

// The ways of math/floating_point_environment.h, named and described in math/flag_raising_ways.h.
// `count` is none: it is how many there are, which the table of ways is checked against.
enum class Way : std::uint8_t { in_x87_status_word, by_x87_arithmetic, in_mxcsr, count };

// What the decisions read: the highest basic leaf and the vendor string (leaf 0: EBX, EDX, ECX,
// four characters each, the first in the lowest byte), and EAX (the signature: family, model,
// stepping) and EDX (the features) of leaf 1.
struct CpuidWords {
  unsigned max_leaf;
  unsigned vendor_ebx;
  unsigned vendor_edx;
  unsigned vendor_ecx;
  unsigned features_edx;
  unsigned signature_eax;
};

inline constexpr unsigned SSE_BIT = 1U << 25;   // CPUID leaf 1, EDX
inline constexpr unsigned SSE2_BIT = 1U << 26;  // CPUID leaf 1, EDX

// Each is inlined into its caller: in the library that is the one function that asks CPUID
// (this_cpu::ask), which stays one piece of cold code; out of line they would add to the code laid
// out ahead of the i386 entry point and move it, and that placement decides part of the slow
// paths' cost there.
[[gnu::always_inline]] constexpr unsigned four_characters(const char* text) noexcept {
  return static_cast<unsigned char>(text[0]) | static_cast<unsigned char>(text[1]) << 8U |
         static_cast<unsigned char>(text[2]) << 16U | static_cast<unsigned>(static_cast<unsigned char>(text[3])) << 24U;
}

[[gnu::always_inline]] constexpr bool vendor_is(const CpuidWords& cpu, const char (&name)[13]) noexcept {
  return cpu.vendor_ebx == four_characters(name) && cpu.vendor_edx == four_characters(name + 4) &&
         cpu.vendor_ecx == four_characters(name + 8);
}

[[nodiscard]] [[gnu::always_inline]] constexpr bool cpu_has_sse(const CpuidWords& cpu) noexcept {
  return cpu.max_leaf >= 1 && (cpu.features_edx & SSE_BIT) != 0;
}

[[nodiscard]] [[gnu::always_inline]] constexpr bool cpu_has_sse2(const CpuidWords& cpu) noexcept {
  return cpu.max_leaf >= 1 && (cpu.features_edx & SSE2_BIT) != 0;
}

// AMD's and Hygon's x87 meets underflow and overflow without a microcode assist, and there
// reading MXCSR waits on the pipeline: x87 arithmetic, which needs no SSE. Elsewhere (Intel among
// them) x87 arithmetic that underflows or overflows takes an assist: MXCSR where there is SSE,
// the x87 status word written directly where there is not.
[[nodiscard]] [[gnu::always_inline]] constexpr Way way_for(const CpuidWords& cpu) noexcept {
  if (vendor_is(cpu, "AuthenticAMD") || vendor_is(cpu, "HygonGenuine")) {
    return Way::by_x87_arithmetic;
  }
  if (cpu_has_sse(cpu)) {
    return Way::in_mxcsr;
  }
  return Way::in_x87_status_word;
}

// The family of leaf 1's signature: the base family, to which the extended family is added where
// the base is 15.
[[nodiscard]] [[gnu::always_inline]] constexpr unsigned family(const CpuidWords& cpu) noexcept {
  constexpr unsigned EXTENDED_FAMILIES_FROM = 15;
  const unsigned base = (cpu.signature_eax >> 8U) & 0xfU;
  return base == EXTENDED_FAMILIES_FROM ? base + ((cpu.signature_eax >> 20U) & 0xffU) : base;
}

// AMD's families 25 and 26, whose FSCALE costs outside the normal range (subnormal results,
// underflow to zero, overflow) what it costs inside it: measured on a Zen 3 of family 25 and a
// Zen 5 of family 26, and taken to hold for the families' other models, Zen 4 among them. There
// FSCALE scales a normal x whose result leaves that range, and its flags are the call's.
// Elsewhere the integer scaling does: on Intel such an x87 result takes a microcode assist, and a
// family not measured is given the scaling that is never slow (doc/design.md).
[[nodiscard]] [[gnu::always_inline]] constexpr bool fscale_scales_outside_the_normal_range(
    const CpuidWords& cpu) noexcept {
  constexpr unsigned AMD_FAMILY_25 = 25;  // Zen 3 and Zen 4
  constexpr unsigned AMD_FAMILY_26 = 26;  // Zen 5
  return vendor_is(cpu, "AuthenticAMD") && cpu.max_leaf >= 1 &&
         (family(cpu) == AMD_FAMILY_25 || family(cpu) == AMD_FAMILY_26);
}

// Reads the words with CPUID (__cpuid is the instruction itself).
[[nodiscard]] [[gnu::always_inline]] inline CpuidWords read_cpuid_words() noexcept {
  CpuidWords cpu{};
  __cpuid(0, cpu.max_leaf, cpu.vendor_ebx, cpu.vendor_ecx, cpu.vendor_edx);
  if (cpu.max_leaf >= 1) {
    unsigned ebx = 0;
    unsigned ecx = 0;
    __cpuid(1, cpu.signature_eax, ebx, ecx, cpu.features_edx);
  }
  return cpu;
}

}  // namespace
}  // namespace flag_raising
