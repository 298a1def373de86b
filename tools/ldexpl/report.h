// SPDX-License-Identifier: MIT
// How the ldexpl tool prints what it observed: one text line per rounding mode, or JSON.
#pragma once

#include <string>
#include <vector>

#include "extended/pattern_text.h"
#include "tools/observation/call_observation.h"

namespace ldexpl_tool {

// What one call in one rounding mode gave.
struct Observation {
  observation::RoundingMode mode{};
  observation::Outcome outcome{extended::ExtendedBits{0, 0}, 0, 0};
};

// The value as a hex float and as a decimal that reads back to the same value; the encodings
// the x87 rejects are named instead, and NaNs are "nan" or "snan" with their sign (the pattern
// shows the payload). A pseudo-denormal is printed as the value it stands for.
[[nodiscard]] std::string hex_text(extended::ExtendedBits bits);
[[nodiscard]] std::string decimal_text(extended::ExtendedBits bits);

[[nodiscard]] std::string text_report(const std::vector<Observation>& observations);
[[nodiscard]] std::string json_report(extended::ExtendedBits x, int exp, const std::vector<Observation>& observations);

}  // namespace ldexpl_tool
