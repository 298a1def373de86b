// SPDX-License-Identifier: MIT
// The ways of raising flags in one table: each way's name, its raising function, what it needs
// of the CPU and the instruction by which a single-stepped call shows that it ran. The library's
// dispatch (math/scale_outside_common_case.h) is generated from it at compile time; the tests and
// the benchmark read it. A way is added by its Way value, its row and its function; Way::count
// makes a value without a row fail to compile.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "math/flag_raising_choice.h"
#include "math/floating_point_environment.h"

namespace flag_raising {
namespace {

struct WayRow {
  Way way;
  std::string_view name;
  environment::RaiseFlags* raise;
  bool needs_sse;
  std::string_view marking_instruction;  // executed by this way's raising and by no other way's
};

// In the order of Way's values.
inline constexpr std::array WAYS{
    WayRow{Way::in_x87_status_word, "in_x87_status_word", &environment::raise_in_x87_status_word, false, "fnstenv"},
    WayRow{Way::by_x87_arithmetic, "by_x87_arithmetic", &environment::raise_by_x87_arithmetic, false,
           "fmul st(0), st(0)"},
    WayRow{Way::in_mxcsr, "in_mxcsr", &environment::raise_in_mxcsr, true, "stmxcsr"},
};

[[nodiscard]] constexpr bool every_way_in_order() noexcept {
  if (WAYS.size() != static_cast<std::size_t>(Way::count)) {
    return false;
  }
  for (std::size_t i = 0; i < WAYS.size(); ++i) {
    if (WAYS[i].way != static_cast<Way>(i)) {
      return false;
    }
  }
  return true;
}
static_assert(every_way_in_order(), "WAYS has a row for every Way, in the order of their values");

[[nodiscard]] constexpr const WayRow& row_of(Way way) noexcept { return WAYS[static_cast<std::size_t>(way)]; }

// Whether this CPU runs a way: the ways that need SSE need it reported by CPUID.
[[nodiscard]] inline bool cpu_runs(const WayRow& row) noexcept {
  return !row.needs_sse || cpu_has_sse(read_cpuid_words());
}

}  // namespace
}  // namespace flag_raising
