// SPDX-License-Identifier: MIT
// Text and JSON output of the ldexpl tool.
#include "tools/ldexpl/report.h"

#include <cstdio>
#include <string_view>

namespace ldexpl_tool {

using extended::pattern_text;

namespace {

// A name for the patterns printf cannot be trusted with, or nullptr for a printable value.
const char* special_name(extended::ExtendedBits bits) {
  const bool negative = bits.sign();
  // The top exponent stands for infinities and NaNs. The integer bit is looked at first, because
  // with it clear the pattern is one of the pseudo forms, whatever its quiet bit says.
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
  // A nonzero exponent needs the integer bit set. With exponent 0 a clear bit is normal, as in
  // zero and the denormals, so those fall through to printf.
  if (bits.biased_exponent() != 0 && !bits.integer_bit()) {
    return bits.fraction() == 0 ? "pseudo-zero" : "unnormal";
  }
  return nullptr;  // values, pseudo-denormals included
}

// The value of a finite pattern in canonical form (a pseudo-denormal as the normal it equals).
long double canonical_value(extended::ExtendedBits bits) {
  // Exponent fields 0 and 1 scale the significand by the same power of two, so changing 0 to 1
  // keeps the value and yields the encoding of a normal number.
  if (bits.biased_exponent() == 0 && bits.integer_bit()) {
    return bits.with_biased_exponent(1).value();
  }
  return bits.value();
}

std::string formatted(const char* format, long double value) {
  // Ample for both formats used here: the longest decimal has a sign, 21 digits, a point and an
  // exponent such as e-4951, about 30 characters.
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Adds quotes but escapes nothing, so the text must hold no quote, backslash or control character.
// Mode and flag names, bit patterns, numbers and errno names meet this.
std::string json_string(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text).push_back('"');
  return quoted;
}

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

std::string text_report(const std::vector<Observation>& observations) {
  std::string text;
  for (const Observation& o : observations) {
    char line[256];
    const observation::Outcome& outcome = o.outcome;
    // The width 11 is that of "toward-zero", the longest mode name, so the columns line up. The
    // name is copied into a std::string because a string_view does not promise a terminating NUL;
    // the temporaries live until the call ends.
    std::snprintf(line, sizeof line, "%-11s  hex=%s  dec=%s  bits=%s  errno=%s  flags=%s\n",
                  std::string(o.mode.name).c_str(), hex_text(outcome.result).c_str(),
                  decimal_text(outcome.result).c_str(), pattern_text(outcome.result).c_str(),
                  observation::errno_text(outcome.errno_after).c_str(), observation::flag_names(outcome.flags).c_str());
    text += line;
  }
  return text;
}

std::string json_report(extended::ExtendedBits x, int exp, const std::vector<Observation>& observations) {
  std::string text =
      "{\"x\": " + json_string(pattern_text(x)) + ", \"exp\": " + std::to_string(exp) + ", \"results\": [";
  for (std::size_t i = 0; i < observations.size(); ++i) {
    const Observation& o = observations[i];
    const observation::Outcome& outcome = o.outcome;
    std::string flags;
    // Flags come out in table order, not in the order raised. With none raised the array is empty,
    // where the text report prints "none".
    for (const observation::NamedFlag& named : observation::FLAG_NAMES) {
      if ((outcome.flags & named.flag) != 0) {
        if (!flags.empty()) {
          flags += ", ";
        }
        flags += json_string(named.name);
      }
    }
    // The comma goes before each element but the first, so an empty list still closes as valid
    // JSON.
    text += std::string(i == 0 ? "" : ", ") + "{\"mode\": " + json_string(o.mode.name) +
            ", \"hex\": " + json_string(hex_text(outcome.result)) +
            ", \"decimal\": " + json_string(decimal_text(outcome.result)) +
            ", \"bits\": " + json_string(pattern_text(outcome.result)) +
            ", \"errno\": " + json_string(observation::errno_text(outcome.errno_after)) + ", \"flags\": [" + flags +
            "]}";
  }
  return text + "]}\n";
}

}  // namespace ldexpl_tool
