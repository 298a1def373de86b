// SPDX-License-Identifier: MIT
// The scaling of a finite, non-zero x outside the common case, for a given way of raising flags:
// FSCALE while any x87 exception is unmasked, the integer scaling otherwise; both report a range
// error. The library instantiates it once per way; the tests instantiate every way.
#pragma once

#include <cerrno>
#include <cstdint>

#include "extended/scale.h"
#include "math/floating_point_environment.h"
#include "math/this_cpu.h"

namespace scaling {
namespace {

// For the functions entered on the caller's stack (by the entry's jump, or, on x86_64, called
// from there), which a caller may have left off the ABI's alignment. Unoptimised, the compiler
// spills vectors with aligned stores and calls the helpers as real functions; AddressSanitizer
// lays out its frame, which it reaches with aligned vector stores, from the alignment the ABI
// promises, and GCC's UndefinedBehaviorSanitizer spills around its checks so too: there
// force_align_arg_pointer has it assume no more than the minimum and realign in the prologue.
// Optimised and uninstrumented, everything is inlined into these functions and they make no
// aligned access (the symbols test checks each build), so they are left to run on the stack as
// it comes: the realignment would cost every call. On i386 without SSE no instruction faults on a
// misaligned operand. The build defines LDEXPL_SANITIZER_INSTRUMENTED where its flags name any
// sanitizer; AddressSanitizer is also told by the compiler.
#if defined(__SANITIZE_ADDRESS__) || defined(LDEXPL_SANITIZER_INSTRUMENTED)
#define LDEXPL_REALIGNED_FOR_A_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LDEXPL_REALIGNED_FOR_A_SANITIZER 1
#endif
#endif
#if (defined(__OPTIMIZE__) && !defined(LDEXPL_REALIGNED_FOR_A_SANITIZER)) || (defined(__i386__) && !defined(__SSE__))
#define LDEXPL_ANY_STACK_ALIGNMENT
#else
#define LDEXPL_ANY_STACK_ALIGNMENT [[gnu::force_align_arg_pointer]]
#endif

// Puts the result together in the slot it is loaded from: by one 16-byte store where the CPU has
// SSE2 (a build without it asks the CPU), by integer stores where it has not (doc/design.md).
inline void put_together(extended::ExtendedBits result, extended::ExtendedBits::Slot& slot) noexcept {
#if defined(__SSE2__)
  result.store_by_vector(slot);
#else
  if (this_cpu::has_sse2()) {
    result.store_by_vector(slot);
  } else {
    result.store_by_integers(slot);
  }
#endif
}

// Stores ERANGE for a result that is an infinity or a zero: a range error. A subnormal result,
// or one held at the largest finite value by the rounding mode, is none.
inline void report_if_range_error(extended::ExtendedBits result) noexcept {
  if (result.is_infinity() || result.is_zero()) {
    errno = ERANGE;
  }
}

// The result in st(0), with its range error reported. Put together before ERANGE is stored and
// loaded after: across that call of __errno_location the result waits in memory, so that no
// register is kept for it (GCC's optimised x86_64 scaling functions save no callee-saved register).
inline long double returned_reporting_range_error(extended::ExtendedBits result) noexcept {
  __attribute__((uninitialized)) extended::ExtendedBits::Slot slot;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  put_together(result, slot);
  report_if_range_error(result);
  return extended::ExtendedBits::loaded_from(slot);
}

// On x86_64 the FSCALE path is a function of its own, out of the scaling's way: in line, its
// result's memory and its call of __errno_location would take registers and stack from the
// integer path on every call. On i386 it stays in line, where it takes nothing measurable from
// the integer path (doc/design.md).
#if defined(__x86_64__)
#define LDEXPL_FSCALE_PATH_PLACEMENT [[gnu::noinline, gnu::cold]] LDEXPL_ANY_STACK_ALIGNMENT
#else
#define LDEXPL_FSCALE_PATH_PLACEMENT
#endif

// Any exception unmasked: FSCALE scales, so that a trap comes where the x87's own scaling gives
// it, and the result and flags are FSCALE's where none comes.
LDEXPL_FSCALE_PATH_PLACEMENT inline long double scale_by_fscale(const extended::PassedLongDouble& x, int exp) noexcept {
  return returned_reporting_range_error(environment::fscale(x, exp));
}

// For a normal x, on a CPU whose FSCALE meets results outside the normal range as it meets those
// inside it (math/flag_raising_choice.h): FSCALE's result, flags and traps are the call's, and what
// is left is the range error. Where the result may be an infinity or a zero, the control word says
// whether it is, before FSCALE runs, so that ERANGE is stored while nothing waits on the x87 stack
// and FSCALE's result is returned as it stands; with an exception unmasked, after FSCALE, so that
// a trap comes first, as it does on the integer scaling's CPUs.
[[gnu::always_inline]] inline long double scale_normal_by_fscale(const extended::PassedLongDouble& x,
                                                                 const int& exp) noexcept {
  const extended::ExtendedBits bits = extended::ExtendedBits::of(x);
  const extended::ExponentSum scaled =
      static_cast<extended::ExponentSum>(bits.biased_exponent()) + extended::power_within_limit(exp);
  if (extended::keeps_a_finite_non_zero_result(scaled)) [[likely]] {
    return environment::fscale_in_register(x, exp);
  }
  const std::uint16_t control_word = environment::x87_control_word();
  if ((control_word & environment::EVERY_EXCEPTION_MASKED) != environment::EVERY_EXCEPTION_MASKED) [[unlikely]] {
    return scale_by_fscale(x, exp);
  }
  if (extended::rounds_to_infinity_or_zero(bits, scaled, environment::rounding_of_control_word(control_word))) {
    errno = ERANGE;
  }
  return environment::fscale_in_register(x, exp);
}

// The rounding mode and the exception masks are the x87 control word's, which FSCALE honours.
// With every exception masked (the default) the result is formed in integer arithmetic and its
// flags are raised in the given way, none of which is an x87 operation on the value itself, which
// on some CPUs would take a microcode assist. x is read where the caller put it: a copy of it would
// be made through the x87. Flattened, so that the scaling routine is inlined under clang too.
template <environment::RaiseFlags& raise_flags>
[[gnu::always_inline, gnu::flatten]] inline long double scale_raising_flags_by(const extended::PassedLongDouble& x,
                                                                               int exp) noexcept {
  const std::uint16_t control_word = environment::x87_control_word();
  if ((control_word & environment::EVERY_EXCEPTION_MASKED) != environment::EVERY_EXCEPTION_MASKED) [[unlikely]] {
    return scale_by_fscale(x, exp);
  }
  // Written whole by the scaling: never zeroed first (doc/design.md, on -ftrivial-auto-var-init).
  __attribute__((uninitialized)) const extended::Scaled scaled =
      extended::scale(extended::ExtendedBits::of(x), exp, environment::rounding_of_control_word(control_word));
  // The result taken out of `scaled` before the flags are raised: GCC keeps a whole Scaled that
  // lives across the raising in memory, stored before it and loaded back after it.
  const extended::ExtendedBits result = scaled.result;
  if (scaled.flags != 0) {
    raise_flags(scaled.flags);
  }
  return returned_reporting_range_error(result);
}

// An answer known at compile time, for the scaling function chosen by an IFUNC and the forced ones.
template <bool answer>
struct Fixed {
  constexpr bool operator()() const noexcept { return answer; }
};

// Every finite, non-zero x outside the common case: FSCALE for a normal x where the CPU is one
// whose FSCALE scales results outside the normal range, the integer scaling otherwise, and for
// every subnormal and pseudo-denormal x, which FSCALE would take as a denormal operand and flag
// so in the x87 status word. `fscale_outside_the_normal_range` is asked only for a normal x.
template <environment::RaiseFlags& raise_flags, typename Answer>
[[gnu::always_inline, gnu::flatten]] inline long double scale_outside_common_case(
    const extended::PassedLongDouble& x, const int& exp, Answer fscale_outside_the_normal_range) noexcept {
  if (extended::ExtendedBits::of(x).biased_exponent() != 0 && fscale_outside_the_normal_range()) {
    return scale_normal_by_fscale(x, exp);
  }
  return scale_raising_flags_by<raise_flags>(x, exp);
}

}  // namespace
}  // namespace scaling
