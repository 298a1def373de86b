// SPDX-License-Identifier: MIT
// The scaling of every finite, non-zero x that the entry point does not take itself: subnormal
// and pseudo-denormal arguments, and results that are subnormal, zero, or beyond the normal range.
// The entry point reaches it by a jump, with the arguments where the caller put them. Included by
// the entry point's source alone, so that both are one object: the entry point's assembly names
// this code, and a link (under link-time optimisation too) that takes the one takes the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "math/flag_raising_choice.h"
#include "math/flag_raising_ways.h"
#include "math/floating_point_environment.h"
#include "math/scale_raising_flags.h"
#include "math/this_cpu.h"

// x as the caller passed it, in memory: both ABIs pass a structure that holds a long double where
// they pass a long double. A long double parameter would be copied by clang through the x87 (FLD,
// FSTP, FWAIT) before anything else runs; taken as a structure, x is read in place, as bits. On
// x86_64 the structure is declared 8-aligned, which changes nothing of where it is passed: with
// the ABI's 16, the compiler would take the stack pointer to be 16-aligned from x's alignment
// alone, and no realignment could serve a caller 8 bytes off.
#if defined(__x86_64__)
using PassedLongDouble = long double __attribute__((aligned(8)));
#else
using PassedLongDouble = long double;
#endif
struct PassedExtended {
  PassedLongDouble value;
};

// The entry point's assembly names this function, which no compiler sees: `used` keeps it, and
// hidden visibility keeps it out of the exports. It runs on the caller's stack.
#define LDEXPL_JUMPED_TO_FROM_THE_ENTRY [[gnu::visibility("hidden"), gnu::used]] LDEXPL_ANY_STACK_ALIGNMENT

// On x86_64 each scaling function starts a cache line: where the compiler's own 16-byte alignment
// put it decided a part of the slow path's cost. On i386 the compilers' own placement measured
// better (doc/design.md).
#if defined(__x86_64__)
#define LDEXPL_STARTS_A_CACHE_LINE [[gnu::aligned(64)]]
#else
#define LDEXPL_STARTS_A_CACHE_LINE
#endif

// The scaling is chosen once per process, from CPUID (doc/design.md): whether FSCALE scales the
// results that leave the normal range, and the way of raising flags of the integer scaling. On
// x86_64 an IFUNC chooses the whole scaling function, one for each combination, with the raising
// inlined; on i386, and on x86_64 with LDEXPL_IFUNC=OFF, the first call outside the common case
// asks (math/this_cpu.h), and the answers are kept in a static byte that the scaling switches on.
#if LDEXPL_IFUNC && defined(__x86_64__)

namespace {

using ScaleOutsideCommonCase = long double(PassedExtended, int) noexcept;

// One scaling function for each way of raising flags and each choice of FSCALE, as the entry point
// reaches it. Flattened: everything it calls is inlined, the scaling routine too, which clang
// would call.
template <environment::RaiseFlags& raise_flags, bool fscale_outside_the_normal_range>
[[gnu::flatten]] LDEXPL_STARTS_A_CACHE_LINE LDEXPL_ANY_STACK_ALIGNMENT long double scale_outside_common_case(
    PassedExtended x, int exp) noexcept {
  return scaling::scale_outside_common_case<raise_flags>(x.value, exp,
                                                         scaling::Fixed<fscale_outside_the_normal_range>{});
}

// The scaling function for the chosen way and choice of FSCALE: one test for each way of the
// table, each function's address taken relative to the code, so that nothing the resolver reads
// waits for a relocation. The ways are template arguments: the table is only read at compile time.
template <flag_raising::Way way, environment::RaiseFlags& raise_flags>
LDEXPL_ALWAYS_INLINED_UNINSTRUMENTED inline bool choose_if(flag_raising::Way chosen,
                                                           bool fscale_outside_the_normal_range,
                                                           ScaleOutsideCommonCase*& function) noexcept {
  if (chosen == way) {
    function = fscale_outside_the_normal_range ? scale_outside_common_case<raise_flags, true>
                                               : scale_outside_common_case<raise_flags, false>;
    return true;
  }
  return false;
}

template <std::size_t... way>
LDEXPL_ALWAYS_INLINED_UNINSTRUMENTED inline ScaleOutsideCommonCase* chosen_for(
    flag_raising::Way chosen, bool fscale_outside_the_normal_range, std::index_sequence<way...> /*unused*/) noexcept {
  ScaleOutsideCommonCase* function = scale_outside_common_case<*flag_raising::WAYS[0].raise, false>;
  static_cast<void>((choose_if<flag_raising::WAYS[way].way, *flag_raising::WAYS[way].raise>(
                         chosen, fscale_outside_the_normal_range, function) ||
                     ...));
  return function;
}

}  // namespace

// Run by the dynamic linker while it relocates the library, before any sanitizer's or profiler's
// runtime is ready.
extern "C" [[gnu::visibility("hidden")]] LDEXPL_NEVER_INSTRUMENTED ScaleOutsideCommonCase*
__ldexpl_resolve_scale_outside_common_case() noexcept {
  const flag_raising::CpuidWords cpu = flag_raising::read_cpuid_words();
  return chosen_for(flag_raising::way_for(cpu), flag_raising::fscale_scales_outside_the_normal_range(cpu),
                    std::make_index_sequence<flag_raising::WAYS.size()>());
}

extern "C" LDEXPL_JUMPED_TO_FROM_THE_ENTRY long double __ldexpl_scale_outside_common_case(PassedExtended x,
                                                                                          int exp) noexcept
    __attribute__((ifunc("__ldexpl_resolve_scale_outside_common_case")));

// The chosen function tells a subnormal argument itself.
#define LDEXPL_SCALE_SUBNORMAL_ARGUMENT_NAME LDEXPL_SCALE_REST

#else

namespace {

// One test and one call for each way of the table. Each way and its raising function are template
// arguments: the call is a direct one, which flatten inlines, and the table itself is only read
// at compile time, so the library holds no copy of it.
template <flag_raising::Way way, environment::RaiseFlags& raise>
[[gnu::always_inline]] inline bool raise_if_chosen(flag_raising::Way chosen, unsigned flags) noexcept {
  if (chosen == way) {
    raise(flags);
    return true;
  }
  return false;
}

template <std::size_t... way>
[[gnu::always_inline]] inline void raise_in(flag_raising::Way chosen, unsigned flags,
                                            std::index_sequence<way...> /*unused*/) noexcept {
  static_cast<void>(
      (raise_if_chosen<flag_raising::WAYS[way].way, *flag_raising::WAYS[way].raise>(chosen, flags) || ...));
}

void raise_flags_in_the_chosen_way(unsigned flags) noexcept {
  raise_in(this_cpu::way_of_raising(), flags, std::make_index_sequence<flag_raising::WAYS.size()>());
}

}  // namespace

// A subnormal or pseudo-denormal x, which every CPU scales in integer arithmetic, has a function of
// its own, which the entry jumps to: in the one below, the GOT's address, needed early to read the
// static byte for a normal x, would take a register from the integer scaling for the whole function.
// Defined first, so that the compiler lays it out right after the entry point.
extern "C" LDEXPL_JUMPED_TO_FROM_THE_ENTRY [[gnu::flatten]] long double __ldexpl_scale_subnormal_argument(
    PassedExtended x, int exp) noexcept {
  return scaling::scale_raising_flags_by<raise_flags_in_the_chosen_way>(x.value, exp);
}

extern "C" LDEXPL_JUMPED_TO_FROM_THE_ENTRY [[gnu::flatten]] LDEXPL_STARTS_A_CACHE_LINE long double
__ldexpl_scale_outside_common_case(PassedExtended x, int exp) noexcept {
  return scaling::scale_outside_common_case<raise_flags_in_the_chosen_way>(
      x.value, exp, [] { return this_cpu::fscale_scales_outside_the_normal_range(); });
}
#define LDEXPL_SCALE_SUBNORMAL_ARGUMENT_NAME "__ldexpl_scale_subnormal_argument"

#endif
