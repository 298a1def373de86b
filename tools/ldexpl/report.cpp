// SPDX-License-Identifier: MIT
// Text and JSON output of the ldexpl tool.
#include "tools/ldexpl/report.h"

#include <array>
#include <cfenv>
#include <cstdio>

namespace ldexpl_tool {

using extended::pattern_text;

namespace {

struct NamedFlag {
  int flag;
  const char* name;
};

constexpr std::array<NamedFlag, 5> FLAG_NAMES{{{FE_INEXACT, "inexact"},
                                               {FE_UNDERFLOW, "underflow"},
                                               {FE_OVERFLOW, "overflow"},
                                               {FE_INVALID, "invalid"},
                                               {FE_DIVBYZERO, "divbyzero"}}};

// A name for the patterns printf cannot be trusted with, or nullptr for a printable value.
const char* special_name(extended::ExtendedBits bits) {
  const bool negative = bits.sign();
  if (bits.biased_exponent() == extended::MAX_BIASED_EXPONENT) {
    if (!bits.integer_bit()) {
      return bits.fraction() == 0 ? "pseudo-infinity" : "pseudo-nan";
    }
    if (bits.fraction() == 0) {
      return negative ? "-inf" : "inf";
    }
    const bool quiet = (bits.significand() & extended::QUIET_BIT) != 0;
    return quiet ? (negative ? "-nan" : "nan") : (negative ? "-snan" : "snan");
  }
  if (bits.biased_exponent() != 0 && !bits.integer_bit()) {
    return bits.fraction() == 0 ? "pseudo-zero" : "unnormal";
  }
  return nullptr;  // values, pseudo-denormals included
}

// The value of a finite pattern in canonical form (a pseudo-denormal as the normal it equals).
long double canonical_value(extended::ExtendedBits bits) {
  if (bits.biased_exponent() == 0 && bits.integer_bit()) {
    return bits.with_biased_exponent(1).value();
  }
  return bits.value();
}

std::string formatted(const char* format, long double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string json_string(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string hex_text(extended::ExtendedBits bits) {
  const char* name = special_name(bits);
  return name != nullptr ? name : formatted("%La", canonical_value(bits));
}

std::string decimal_text(extended::ExtendedBits bits) {
  const char* name = special_name(bits);
  // 21 significant digits identify every 64-bit significand.
  return name != nullptr ? name : formatted("%.21Lg", canonical_value(bits));
}

std::string flags_text(int flags) {
  std::string text;
  for (const NamedFlag& named : FLAG_NAMES) {
    if ((flags & named.flag) != 0) {
      if (!text.empty()) {
        text += ',';
      }
      text += named.name;
    }
  }
  return text.empty() ? "none" : text;
}

std::string text_report(const std::vector<Observation>& observations) {
  std::string text;
  for (const Observation& o : observations) {
    char line[256];
    std::snprintf(line, sizeof line, "%-11s  hex=%s  dec=%s  bits=%s  errno=%s  flags=%s\n", o.mode.name,
                  hex_text(o.result).c_str(), decimal_text(o.result).c_str(), pattern_text(o.result).c_str(),
                  errno_text(o.errno_after).c_str(), flags_text(o.flags).c_str());
    text += line;
  }
  return text;
}

std::string json_report(extended::ExtendedBits x, int exp, const std::vector<Observation>& observations) {
  std::string text =
      "{\"x\": " + json_string(pattern_text(x)) + ", \"exp\": " + std::to_string(exp) + ", \"results\": [";
  for (std::size_t i = 0; i < observations.size(); ++i) {
    const Observation& o = observations[i];
    std::string flags;
    for (const NamedFlag& named : FLAG_NAMES) {
      if ((o.flags & named.flag) != 0) {
        if (!flags.empty()) {
          flags += ", ";
        }
        flags += json_string(named.name);
      }
    }
    text += std::string(i == 0 ? "" : ", ") + "{\"mode\": " + json_string(o.mode.name) +
            ", \"hex\": " + json_string(hex_text(o.result)) + ", \"decimal\": " + json_string(decimal_text(o.result)) +
            ", \"bits\": " + json_string(pattern_text(o.result)) +
            ", \"errno\": " + json_string(errno_text(o.errno_after)) + ", \"flags\": [" + flags + "]}";
  }
  return text + "]}\n";
}

}  // namespace ldexpl_tool
