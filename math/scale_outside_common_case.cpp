// SPDX-License-Identifier: MIT
// The scaling of every finite, non-zero x that the entry point does not take itself: subnormal
// and pseudo-denormal arguments, and results that are subnormal, zero, or beyond the normal range.
#include <cpuid.h>

#include <cerrno>

#include "extended/scalbnl.h"
#include "math/floating_point_environment.h"
#include "math/scale_outside_common_case.h"

// The flags are raised without an x87 operation, in one of three ways chosen once, when the
// library is loaded, because CPUID makes a virtual machine exit to its host:
// - an i386 CPU without SSE has no MXCSR, and no SSE instruction may run on it: the x87 status
//   word, by FNSTENV and FLDENV;
// - on AMD (and Hygon) SSE arithmetic meets underflow and overflow at full speed, and STMXCSR is
//   slow: an SSE conversion that raises them;
// - elsewhere, Intel among them, SSE arithmetic that underflows takes a microcode assist:
//   STMXCSR, OR, LDMXCSR.
// On x86_64 the choice is of the whole scaling function, one for each way with the raising
// inlined, and the entry point's jump goes through the chosen one's slot: a call of a separate
// raising function, with the registers it makes the caller keep, cost about a nanosecond more on
// AMD Zen 3 wherever a flag is raised. On i386 the entry point cannot jump through such a slot,
// because a position-independent jump to it reads the slot relative to %ebx, which the entry
// point does not set; there the choice is of the raising function, which the scaling calls.
using RaiseFlags = void(unsigned) noexcept;
using ScaleOutsideCommonCase = long double(PassedExtended, int) noexcept;

namespace {

// The vendor string of CPUID leaf 0 as the registers hold it: EBX, EDX, ECX, four characters each,
// the first in the lowest byte.
struct CpuVendor {
  unsigned ebx;
  unsigned edx;
  unsigned ecx;
};

constexpr unsigned four_characters(const char* text) {
  return static_cast<unsigned char>(text[0]) | static_cast<unsigned char>(text[1]) << 8U |
         static_cast<unsigned char>(text[2]) << 16U | static_cast<unsigned>(static_cast<unsigned char>(text[3])) << 24U;
}

constexpr CpuVendor cpu_vendor(const char (&name)[13]) {
  return {four_characters(name), four_characters(name + 4), four_characters(name + 8)};
}

// The load-time choice between three of a kind (raising functions on i386, scaling functions on
// x86_64). It runs while the dynamic linker relocates the library, before any sanitizer runtime
// is ready, so it is left uninstrumented and calls nothing (the __cpuid macro is the instruction
// itself, and the vendor is compared field by field, with no string function).
template <typename Choice>
[[gnu::always_inline]] __attribute__((no_sanitize("address", "undefined"))) inline Choice* choose_for_this_cpu(
    Choice* in_x87, Choice* by_sse_conversion, Choice* in_mxcsr) noexcept {
  constexpr unsigned SSE_BIT = 1U << 25;   // CPUID leaf 1, EDX
  constexpr unsigned SSE2_BIT = 1U << 26;  // CPUID leaf 1, EDX
  constexpr CpuVendor AMD = cpu_vendor("AuthenticAMD");
  constexpr CpuVendor HYGON = cpu_vendor("HygonGenuine");
  unsigned max_leaf = 0;
  CpuVendor vendor{};
  __cpuid(0, max_leaf, vendor.ebx, vendor.ecx, vendor.edx);
  if (max_leaf < 1) {
    return in_x87;
  }
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  __cpuid(1, eax, ebx, ecx, edx);
  if ((edx & SSE_BIT) == 0) {
    return in_x87;
  }
  const bool amd = vendor.ebx == AMD.ebx && vendor.edx == AMD.edx && vendor.ecx == AMD.ecx;
  const bool hygon = vendor.ebx == HYGON.ebx && vendor.edx == HYGON.edx && vendor.ecx == HYGON.ecx;
  if ((amd || hygon) && (edx & SSE2_BIT) != 0) {  // SSE arithmetic meets underflow at full speed
    return by_sse_conversion;
  }
  return in_mxcsr;
}

// Sets errno for a result that is an infinity or a zero: a range error. A subnormal result, or
// one held at the largest finite value by the rounding mode, is none.
inline void check_range(extended::ExtendedBits result) noexcept {
  if (result.is_infinity() || result.is_zero()) {
    errno = ERANGE;
  }
}

// Any exception unmasked: FSCALE scales, so that a trap comes exactly where the x87's own scaling
// gives it. On x86_64 a function apart: in line (the scaling is flattened), its result's memory
// and its call of __errno_location made clang's scaling slower on every call, by up to a tenth
// on AMD Zen 3. On i386 it stays in line: apart, it would find the GOT for that call through
// __x86.get_pc_thunk.bx, and the copy of that helper a link keeps, the C library's start files',
// has no unwind information.
#if defined(__x86_64__)
#define LDEXPL_APART_ON_X86_64 [[gnu::noinline, gnu::cold]]
#else
#define LDEXPL_APART_ON_X86_64
#endif
LDEXPL_APART_ON_X86_64 long double scale_by_fscale(const long double& x, int exp) noexcept {
  const extended::ExtendedBits result = environment::fscale(x, exp);
  check_range(result);
  return result.value();
}

// The rounding mode and the exception masks are the x87 control word's, which FSCALE honours.
// With every exception masked (the default) the result is formed in integer arithmetic and its
// flags are set without an x87 operation, which on some CPUs would take a microcode assist of
// a hundred nanoseconds or more. x is read where the caller put it: a copy of it would be made
// through the x87. Flattened itself as well: clang 14 left the scaling routine a call where only
// the function it is inlined into was.
template <RaiseFlags& raise_flags>
[[gnu::always_inline, gnu::flatten]] inline long double scale_raising_flags_by(const long double& x, int exp) noexcept {
  const std::uint16_t control_word = environment::x87_control_word();
  if ((control_word & extended::ALL_FLAGS) != extended::ALL_FLAGS) [[unlikely]] {
    return scale_by_fscale(x, exp);
  }
  const extended::Scaled scaled =
      extended::scalbnl(extended::ExtendedBits::of(x), exp, extended::rounding_of_control_word(control_word));
  if (scaled.flags != 0) {
    raise_flags(scaled.flags);
  }
  check_range(scaled.result);
  return scaled.result.value();
}

// One scaling function for each way of raising flags, as the entry point reaches it. Flattened:
// everything it calls is inlined, the scaling routine too, which clang would call.
template <RaiseFlags& raise_flags>
[[gnu::flatten]] long double scale_outside_common_case(PassedExtended x, int exp) noexcept {
  return scale_raising_flags_by<raise_flags>(x.value, exp);
}

}  // namespace

#if defined(__x86_64__)

extern "C" [[gnu::visibility("hidden")]] __attribute__((no_sanitize("address", "undefined"))) ScaleOutsideCommonCase*
__ldexpl_resolve_scale_outside_common_case() noexcept {
  return choose_for_this_cpu<ScaleOutsideCommonCase>(scale_outside_common_case<environment::raise_in_x87>,
                                                     scale_outside_common_case<environment::raise_by_sse_conversion>,
                                                     scale_outside_common_case<environment::raise_in_mxcsr>);
}

// Reached by a jump from the entry point, with the arguments where the caller put them.
extern "C" [[gnu::visibility("hidden")]] long double __ldexpl_scale_outside_common_case(PassedExtended x,
                                                                                        int exp) noexcept
    __attribute__((ifunc("__ldexpl_resolve_scale_outside_common_case")));

#else

extern "C" [[gnu::visibility("hidden")]] __attribute__((no_sanitize("address", "undefined"))) RaiseFlags*
__ldexpl_resolve_raise_flags() noexcept {
  return choose_for_this_cpu<RaiseFlags>(environment::raise_in_x87, environment::raise_by_sse_conversion,
                                         environment::raise_in_mxcsr);
}

namespace {
void raise_flags(unsigned flags) noexcept __attribute__((ifunc("__ldexpl_resolve_raise_flags")));
}  // namespace

// Reached by a jump from the entry point, with the arguments where the caller put them; flattened
// like the x86_64 ones.
extern "C" [[gnu::visibility("hidden"), gnu::flatten]] long double __ldexpl_scale_outside_common_case(
    PassedExtended x, int exp) noexcept {
  return scale_raising_flags_by<raise_flags>(x.value, exp);
}

#endif
