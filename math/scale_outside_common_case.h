// SPDX-License-Identifier: MIT
// The scaling of every finite, non-zero x that the entry point does not take itself: subnormal
// and pseudo-denormal arguments, and results that are subnormal, zero, or beyond the normal range.
// The entry point reaches it by a jump, with the arguments where the caller put them. Included by
// the entry point's source alone, so that both are one object: the entry point's assembly names
// this code, and a link (under link-time optimisation too) that takes the one takes the other.
#pragma once

#include <atomic>
#include <cstdint>

#include "math/flag_raising_choice.h"
#include "math/floating_point_environment.h"
#include "math/scale_raising_flags.h"

// x as the caller passed it, in memory: both ABIs pass a structure that holds a long double where
// they pass a long double. A long double parameter would be copied by clang through the x87 (FLD,
// FSTP, FWAIT) before anything else runs; taken as a structure, x is read in place, as bits.
struct PassedExtended {
  long double value;
};

// The entry point's assembly names this function, which no compiler sees: `used` keeps it, and
// under link-time optimisation its name and its global binding (with GCC's externally_visible);
// hidden visibility keeps it out of the exports.
#if defined(__clang__)
#define LDEXPL_JUMPED_TO_FROM_THE_ENTRY [[gnu::visibility("hidden"), gnu::used]]
#else
#define LDEXPL_JUMPED_TO_FROM_THE_ENTRY [[gnu::visibility("hidden"), gnu::used, gnu::externally_visible]]
#endif

// Which way raises the flags (math/flag_raising_choice.h) is chosen once, when the library is
// loaded, by an IFUNC whose resolver asks CPUID: CPUID makes a virtual machine exit to its host,
// far too slow for every call. On x86_64 the choice is of the whole scaling function, one for each
// way with the raising inlined, and the entry point's jump goes through the chosen one's slot, so
// no call of a raising function spills the registers it makes the caller keep. On i386 the entry
// point cannot jump through such a slot, because a position-independent jump to it reads the slot
// relative to %ebx, which the entry point does not set; there the choice is of the raising
// function, which the scaling calls.
//
// Built without IFUNCs (LDEXPL_IFUNC=OFF, for C libraries that resolve none, such as musl), the
// same choice is made by the first call that raises a flag and kept for the process; the raising
// function switches on it.
namespace {

using scaling::RaiseFlags;
using scaling::scale_raising_flags_by;
using ScaleOutsideCommonCase = long double(PassedExtended, int) noexcept;

template <typename Choice>
LDEXPL_RUNS_BEFORE_SANITIZERS inline Choice* chosen_for(flag_raising::Way way, Choice* in_x87_status_word,
                                                        Choice* by_x87_arithmetic, Choice* in_mxcsr) noexcept {
  switch (way) {
    case flag_raising::Way::in_mxcsr:
      return in_mxcsr;
    case flag_raising::Way::by_x87_arithmetic:
      return by_x87_arithmetic;
    case flag_raising::Way::in_x87_status_word:
      break;
  }
  return in_x87_status_word;
}

// One scaling function for each way of raising flags, as the entry point reaches it. Flattened:
// everything it calls is inlined, the scaling routine too, which clang would call.
template <RaiseFlags& raise_flags>
[[gnu::flatten]] long double scale_outside_common_case(PassedExtended x, int exp) noexcept {
  return scale_raising_flags_by<raise_flags>(x.value, exp);
}

}  // namespace

#if LDEXPL_IFUNC && defined(__x86_64__)

extern "C" [[gnu::visibility("hidden")]] __attribute__((no_sanitize("address", "undefined"))) ScaleOutsideCommonCase*
__ldexpl_resolve_scale_outside_common_case() noexcept {
  return chosen_for<ScaleOutsideCommonCase>(flag_raising::way_for(flag_raising::read_cpuid_words()),
                                            scale_outside_common_case<environment::raise_in_x87_status_word>,
                                            scale_outside_common_case<environment::raise_by_x87_arithmetic>,
                                            scale_outside_common_case<environment::raise_in_mxcsr>);
}

extern "C" LDEXPL_JUMPED_TO_FROM_THE_ENTRY long double __ldexpl_scale_outside_common_case(PassedExtended x,
                                                                                          int exp) noexcept
    __attribute__((ifunc("__ldexpl_resolve_scale_outside_common_case")));

#elif LDEXPL_IFUNC

extern "C" [[gnu::visibility("hidden")]] __attribute__((no_sanitize("address", "undefined"))) RaiseFlags*
__ldexpl_resolve_raise_flags() noexcept {
  return chosen_for<RaiseFlags>(flag_raising::way_for(flag_raising::read_cpuid_words()),
                                environment::raise_in_x87_status_word, environment::raise_by_x87_arithmetic,
                                environment::raise_in_mxcsr);
}

// Under the library's prefix and hidden, not in an unnamed namespace, where clang gives an IFUNC
// a global binding and default visibility all the same. Hidden by the assembler, not declared so:
// a call the compiler takes for one within the library would be a direct call, which the linker
// cannot make to an IFUNC in position-independent i386 code; as the compiler sees it, the call goes
// through the PLT, with the GOT's address in %ebx.
extern "C" [[gnu::visibility("default")]] void __ldexpl_raise_flags(unsigned flags) noexcept
    __attribute__((ifunc("__ldexpl_resolve_raise_flags")));
__asm__(".hidden __ldexpl_raise_flags");

// Flattened like the x86_64 ones.
extern "C" LDEXPL_JUMPED_TO_FROM_THE_ENTRY [[gnu::flatten]] long double __ldexpl_scale_outside_common_case(
    PassedExtended x, int exp) noexcept {
  return scale_raising_flags_by<__ldexpl_raise_flags>(x.value, exp);
}

#else

namespace {

// The way chosen for this CPU, plus one; zero until a call has asked CPUID. Calls that race to
// make the choice make the same one, so relaxed loads and stores suffice.
constinit std::atomic<std::uint8_t> chosen_way_plus_one{0};

[[nodiscard]] inline flag_raising::Way chosen_way() noexcept {
  std::uint8_t chosen = chosen_way_plus_one.load(std::memory_order_relaxed);
  if (chosen == 0) [[unlikely]] {
    chosen = static_cast<std::uint8_t>(
        static_cast<std::uint8_t>(flag_raising::way_for(flag_raising::read_cpuid_words())) + 1U);
    chosen_way_plus_one.store(chosen, std::memory_order_relaxed);
  }
  return static_cast<flag_raising::Way>(chosen - 1U);
}

void raise_flags_in_the_chosen_way(unsigned flags) noexcept {
  switch (chosen_way()) {
    case flag_raising::Way::in_mxcsr:
      environment::raise_in_mxcsr(flags);
      return;
    case flag_raising::Way::by_x87_arithmetic:
      environment::raise_by_x87_arithmetic(flags);
      return;
    case flag_raising::Way::in_x87_status_word:
      break;
  }
  environment::raise_in_x87_status_word(flags);
}

}  // namespace

extern "C" LDEXPL_JUMPED_TO_FROM_THE_ENTRY [[gnu::flatten]] long double __ldexpl_scale_outside_common_case(
    PassedExtended x, int exp) noexcept {
  return scale_raising_flags_by<raise_flags_in_the_chosen_way>(x.value, exp);
}

#endif
