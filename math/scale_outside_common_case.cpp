// SPDX-License-Identifier: MIT
// The scaling of every finite, non-zero x that the entry point does not take itself: subnormal
// and pseudo-denormal arguments, and results that are subnormal, zero, or beyond the normal range.
#include <cerrno>

#include "extended/scalbnl.h"
#include "math/floating_point_environment.h"

#if defined(__i386__)
#include <cpuid.h>
#endif

#if defined(__x86_64__)
namespace {
inline void raise_flags(unsigned flags) noexcept { environment::raise_in_mxcsr(flags); }
}  // namespace
#else
// i386 CPUs without SSE have no MXCSR, and no SSE instruction may run on them. The choice is made
// once, when the library is loaded, because CPUID makes a virtual machine exit to its host.
using RaiseFlags = void(unsigned) noexcept;

extern "C" [[gnu::visibility("hidden")]] RaiseFlags* __ldexpl_resolve_raise_flags() noexcept {
  constexpr unsigned SSE_BIT = 1U << 25;  // CPUID leaf 1, EDX
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  const bool has_sse = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & SSE_BIT) != 0;
  return has_sse ? environment::raise_in_mxcsr : environment::raise_in_x87;
}

namespace {
void raise_flags(unsigned flags) noexcept __attribute__((ifunc("__ldexpl_resolve_raise_flags")));
}  // namespace
#endif

extern "C" {

// Reached by a jump from the entry point, with the arguments where the caller put them.
// The rounding mode and the exception masks are the x87 control word's, which FSCALE honours.
// With every exception masked (the default) the result is formed in integer arithmetic and its
// flags are set without an x87 operation, which on some CPUs would take a microcode assist of
// a hundred nanoseconds or more. With any exception unmasked, FSCALE scales, so that a trap comes
// exactly where the x87's own scaling gives it.
[[gnu::visibility("hidden")]] long double __ldexpl_scale_outside_common_case(long double x, int exp) noexcept {
  const std::uint16_t control_word = environment::x87_control_word();
  extended::ExtendedBits result{0, 0};
  if ((control_word & extended::ALL_FLAGS) == extended::ALL_FLAGS) [[likely]] {
    const extended::Scaled scaled =
        extended::scalbnl(extended::ExtendedBits::of(x), exp, extended::rounding_of_control_word(control_word));
    if (scaled.flags != 0) {
      raise_flags(scaled.flags);
    }
    result = scaled.result;
  } else {
    result = environment::fscale(x, exp);
  }
  if (result.is_infinity() || result.is_zero()) {
    errno = ERANGE;
  }
  return result.value();
}

}  // extern "C"
