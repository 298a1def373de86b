// SPDX-License-Identifier: MIT
#include "math/forced_ways.h"

#include <cstddef>
#include <utility>

#include "math/scale_raising_flags.h"
#if defined(__x86_64__)
#include "math/resolver_x86_64.h"

// clang-format off
__asm__(".pushsection .text\n\t"
        LDEXPL_SCALING_CHOICE_FUNCTION("ldexpl_forced_ways_resolvers_choice")
        ".popsection");
// clang-format on
#endif

namespace forced_ways {
namespace {

// The way is a template argument, so each instantiation is tied to one raising function at compile
// time. Nothing in this wrapper checks the CPU: a caller runs the in_mxcsr row only where
// flag_raising::cpu_runs holds.
template <environment::RaiseFlags& raise_flags, bool fscale_outside_the_normal_range>
[[gnu::noinline]] long double forced(long double x, int exp) noexcept {
  return scaling::scale_outside_common_case<raise_flags>(x, exp, scaling::Fixed<fscale_outside_the_normal_range>{});
}

// The pack expands to rows 0, 1, 2, so element i raises flags by WAYS[i].raise; a row added to
// WAYS gets its element here without an edit.
template <bool fscale_outside_the_normal_range, std::size_t... row>
constexpr std::array<ScalingFunction, sizeof...(row)> forced_in_every_way(std::index_sequence<row...> /*unused*/) {
  return {&forced<*flag_raising::WAYS[row].raise, fscale_outside_the_normal_range>...};
}

}  // namespace

// The initializer is a constant expression, so the table is filled before any dynamic initializer
// runs and other files' static objects can read it.
const std::array<ScalingFunction, flag_raising::WAYS.size()> SCALERS =
    forced_in_every_way<false>(std::make_index_sequence<flag_raising::WAYS.size()>());
const std::array<ScalingFunction, flag_raising::WAYS.size()> FSCALE_SCALERS =
    forced_in_every_way<true>(std::make_index_sequence<flag_raising::WAYS.size()>());

}  // namespace forced_ways
