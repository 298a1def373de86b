// SPDX-License-Identifier: MIT
// The scaling of every finite, non-zero x that the entry point does not take itself: subnormal
// and pseudo-denormal arguments, and results that are subnormal, zero, or beyond the normal range.
// The entry point reaches it by a jump, with the arguments where the caller put them. Included by
// the entry point's source alone, so that both are one object (doc/design.md).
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
// x86_64 the structure is declared 8-aligned (extended::PassedLongDouble), which changes nothing
// of where it is passed: GCC, which honours the declaration, would otherwise take the stack
// pointer to be 16-aligned from x's alignment alone, and no realignment could serve a caller 8
// bytes off. clang keeps a long double's 16 whatever a declaration says.
struct PassedExtended {
  extended::PassedLongDouble value;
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

#include "math/resolver_x86_64.h"

namespace {

// One scaling function for each way of raising flags and each choice of FSCALE, as the entry point
// reaches it. Flattened: everything it calls is inlined, the scaling routine too, which clang would
// call.
template <environment::RaiseFlags& raise_flags, bool fscale_outside_the_normal_range>
[[gnu::flatten]] LDEXPL_STARTS_A_CACHE_LINE LDEXPL_ANY_STACK_ALIGNMENT long double scale_outside_common_case(
    PassedExtended x, int exp) noexcept {
  return scaling::scale_outside_common_case<raise_flags>(x.value, exp,
                                                         scaling::Fixed<fscale_outside_the_normal_range>{});
}

// The resolver's table (math/resolver_x86_64.h): each scaling function's offset from the table, in
// the order of the choice's index, twice the way's place in flag_raising::WAYS plus one for
// FSCALE. Only an asm statement inside a function can name C++ functions, so this one, never
// called, writes it; the functions' addresses taken here also keep GCC's layout of them the one it
// gives functions whose address a program takes.
[[gnu::used]] void write_the_resolvers_table() noexcept {
  using flag_raising::WAYS;
  static_assert(WAYS.size() == 3, "the table has two functions for each way");
  __asm__(
      ".pushsection .rodata\n\t"
      ".p2align 2\n"
      ".Lldexpl_scaling_functions:\n\t"
      ".long %c0 - .Lldexpl_scaling_functions\n\t"
      ".long %c1 - .Lldexpl_scaling_functions\n\t"
      ".long %c2 - .Lldexpl_scaling_functions\n\t"
      ".long %c3 - .Lldexpl_scaling_functions\n\t"
      ".long %c4 - .Lldexpl_scaling_functions\n\t"
      ".long %c5 - .Lldexpl_scaling_functions\n\t"
      ".popsection"
      :
      : "i"(&scale_outside_common_case<*WAYS[0].raise, false>), "i"(&scale_outside_common_case<*WAYS[0].raise, true>),
        "i"(&scale_outside_common_case<*WAYS[1].raise, false>), "i"(&scale_outside_common_case<*WAYS[1].raise, true>),
        "i"(&scale_outside_common_case<*WAYS[2].raise, false>), "i"(&scale_outside_common_case<*WAYS[2].raise, true>));
}

}  // namespace

// The resolver and the IFUNC, written out: the dynamic linker runs the resolver while it relocates
// the library, before any sanitizer's, profiler's or coverage tool's runtime is ready, and no
// instrumentation a build adds to the functions it compiles reaches file-scope assembly. Its table
// holds each function's offset from the table, so that nothing it reads waits for a relocation.
// math/ldexpl.cpp emits it after the entry point, which keeps the head of the code.
// clang-format off
#define LDEXPL_RESOLVER_AND_IFUNC \
    ".pushsection .text\n\t" \
    LDEXPL_SCALING_CHOICE_FUNCTION("__ldexpl_choose_scaling") \
    ".p2align 4\n\t" \
    ".globl __ldexpl_resolve_scale_outside_common_case\n\t" \
    ".hidden __ldexpl_resolve_scale_outside_common_case\n\t" \
    ".type __ldexpl_resolve_scale_outside_common_case, @function\n" \
    "__ldexpl_resolve_scale_outside_common_case:\n\t" \
    ".cfi_startproc\n\t" \
    LDEXPL_RESOLVER_LANDING_PAD \
    LDEXPL_RESOLVER_BODY("__ldexpl_choose_scaling", ".Lldexpl_scaling_functions") \
    ".cfi_endproc\n\t" \
    ".size __ldexpl_resolve_scale_outside_common_case, . - __ldexpl_resolve_scale_outside_common_case\n\t" \
    ".globl __ldexpl_scale_outside_common_case\n\t" \
    ".hidden __ldexpl_scale_outside_common_case\n\t" \
    ".type __ldexpl_scale_outside_common_case, @gnu_indirect_function\n\t" \
    ".set __ldexpl_scale_outside_common_case, __ldexpl_resolve_scale_outside_common_case\n\t" \
    ".popsection"
// clang-format on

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

template <std::size_t... row>
[[gnu::always_inline]] inline void raise_in(flag_raising::Way chosen, unsigned flags,
                                            std::index_sequence<row...> /*unused*/) noexcept {
  static_cast<void>(
      (raise_if_chosen<flag_raising::WAYS[row].way, *flag_raising::WAYS[row].raise>(chosen, flags) || ...));
}

void raise_flags_in_the_chosen_way(unsigned flags) noexcept {
  raise_in(this_cpu::chosen_way(), flags, std::make_index_sequence<flag_raising::WAYS.size()>());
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
