// SPDX-License-Identifier: MIT
// What the scaling path asks of the CPU it runs on, where no IFUNC has chosen for it: whether FSCALE
// scales the results that leave the normal range, the way of raising flags, and whether a result
// may be put together by SSE2's 16-byte store. Asked of CPUID by the first call that needs one of
// them, then kept in a static byte (doc/design.md).
#pragma once

#include <atomic>
#include <cstdint>

#include "math/flag_raising_choice.h"

namespace this_cpu {
namespace {

inline constexpr std::uint8_t KNOWN = 0x80;
inline constexpr std::uint8_t HAS_SSE2 = 0x40;
inline constexpr std::uint8_t FSCALE_OUTSIDE_THE_NORMAL_RANGE = 0x20;
inline constexpr std::uint8_t WAY_BITS = 0x0f;  // the bits of flag_raising::Way

// Zero until a call has asked CPUID, in a function of its own: inlined, its locals would widen the
// scaling functions' frames. Calls that race to ask record the same answer, so relaxed loads and
// stores suffice. Unread in a build that needs neither answer.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the process's one answer
[[maybe_unused]] constinit std::atomic<std::uint8_t> answers{0};

[[gnu::noinline, gnu::cold]] inline std::uint8_t ask() noexcept {
  const flag_raising::CpuidWords cpu = flag_raising::read_cpuid_words();
  const auto known = static_cast<std::uint8_t>(
      KNOWN | (flag_raising::cpu_has_sse2(cpu) ? HAS_SSE2 : 0U) |
      (flag_raising::fscale_scales_outside_the_normal_range(cpu) ? FSCALE_OUTSIDE_THE_NORMAL_RANGE : 0U) |
      static_cast<std::uint8_t>(flag_raising::way_for(cpu)));
  answers.store(known, std::memory_order_relaxed);
  return known;
}

[[nodiscard]] inline std::uint8_t asked_once() noexcept {
  const std::uint8_t known = answers.load(std::memory_order_relaxed);
  return known != 0 ? known : ask();
}

[[nodiscard]] inline flag_raising::Way chosen_way() noexcept {
  return static_cast<flag_raising::Way>(asked_once() & WAY_BITS);
}

[[nodiscard]] inline bool has_sse2() noexcept { return (asked_once() & HAS_SSE2) != 0; }

[[nodiscard]] inline bool fscale_scales_outside_the_normal_range() noexcept {
  return (asked_once() & FSCALE_OUTSIDE_THE_NORMAL_RANGE) != 0;
}

}  // namespace
}  // namespace this_cpu
