// SPDX-License-Identifier: MIT
#include "math/forced_ways.h"

#include <cstddef>
#include <utility>

#include "math/scale_raising_flags.h"

namespace forced_ways {
namespace {

template <environment::RaiseFlags& raise_flags>
[[gnu::noinline]] long double forced(long double x, int exp) noexcept {
  return scaling::scale_raising_flags_by<raise_flags>(x, exp);
}

template <std::size_t... way>
constexpr std::array<Scaler, sizeof...(way)> forced_in_every_way(std::index_sequence<way...> /*unused*/) {
  return {&forced<*flag_raising::WAYS[way].raise>...};
}

}  // namespace

const std::array<Scaler, flag_raising::WAYS.size()> SCALERS =
    forced_in_every_way(std::make_index_sequence<flag_raising::WAYS.size()>());

}  // namespace forced_ways
