// SPDX-License-Identifier: MIT
// The command line of the ldexpl tool: what to scale, by what power, in which modes and how to
// print it. Parsing either understands every argument fully or names the one it rejects.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "extended/extended_bits.h"
#include "tools/observation/call_observation.h"

namespace ldexpl_tool {

struct Request {
  extended::ExtendedBits x{0, 0};
  int exp = 0;
  std::vector<observation::RoundingMode> modes;
  bool json = false;
};

enum class Action { scale, help, version };

struct Parsed {
  Action action = Action::scale;
  Request request;
  std::string error;  // empty when the command line was understood
};

[[nodiscard]] Parsed parse_arguments(const std::vector<std::string>& arguments);

// A value as text: decimal or hexadecimal float, inf, nan, with a sign. Nullopt unless the whole
// text is a number that the extended format holds; `why` then says what is wrong with it.
[[nodiscard]] std::optional<extended::ExtendedBits> parse_value(const std::string& text, std::string& why);

// A raw pattern SEEE:MMMMMMMMMMMMMMMM (4 and 16 hexadecimal digits).
[[nodiscard]] std::optional<extended::ExtendedBits> parse_pattern(const std::string& text);

// A decimal int, with an optional sign, nothing else.
[[nodiscard]] std::optional<int> parse_power(const std::string& text);

}  // namespace ldexpl_tool
