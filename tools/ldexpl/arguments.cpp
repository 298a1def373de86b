// SPDX-License-Identifier: MIT
// Parsing of the ldexpl tool's command line.
#include "tools/ldexpl/arguments.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace ldexpl_tool {

using observation::RoundingMode;

namespace {

// strtold and strtoll skip leading white space on their own, so " 1" would pass their end check;
// the two parsers that use them call this first to turn it down. The cast keeps isspace defined
// for bytes above 0x7f where char is signed.
bool starts_with_space(const std::string& text) {
  return !text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0;
}

// Shifts in four bits per digit: "1f" gives 1, then 1 << 4 | 15 = 31. The length is not checked
// here: an empty string gives 0 and a 17th digit would push the top one out, so the caller must
// fix the length first.
std::optional<std::uint64_t> parse_hex(const std::string& digits) {
  std::uint64_t value = 0;
  for (const char digit : digits) {
    if (std::isxdigit(static_cast<unsigned char>(digit)) == 0) {
      return std::nullopt;
    }
    const int nibble = std::isdigit(static_cast<unsigned char>(digit)) != 0
                           ? digit - '0'
                           : std::tolower(static_cast<unsigned char>(digit)) - 'a' + 10;
    value = value << 4 | static_cast<std::uint64_t>(nibble);
  }
  return value;
}

// An argument as an error message shows it: in single quotes, with quotes, backslashes and every
// byte that is not printable ASCII escaped, so that the message stays one line whatever it holds.
std::string quoted(const std::string& text) {
  std::string shown = "'";
  for (const char character : text) {
    const auto byte = static_cast<unsigned char>(character);
    if (character == '\\' || character == '\'') {
      shown += '\\';
      shown += character;
    } else if (character == '\n') {
      shown += "\\n";
    } else if (character == '\t') {
      shown += "\\t";
    } else if (byte < 0x20 || byte >= 0x7f) {
      // A byte such as 0x1b becomes \x1b: the high nibble 1 and the low nibble 11 index the digit
      // table. The unsigned copy keeps both indexes within 0 to 15.
      static constexpr char HEX_DIGITS[] = "0123456789abcdef";
      shown += "\\x";
      shown += HEX_DIGITS[byte >> 4U];
      shown += HEX_DIGITS[byte & 0xfU];
    } else {
      shown += character;
    }
  }
  return shown + "'";
}

std::optional<RoundingMode> find_mode(const std::string& name) {
  for (const RoundingMode& mode : observation::ROUNDING_MODES) {
    if (name == mode.name) {
      return mode;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<extended::ExtendedBits> parse_value(const std::string& text, std::string& why) {
  // Set before any check, so the syntax failures below can just return. It is therefore filled on
  // success too, and means something only when the result is nullopt.
  why = "is not a long double number (decimal, hex float, inf, nan)";
  if (text.empty() || starts_with_space(text)) {
    return std::nullopt;
  }
  // strtold rounds to nearest; the value is converted before any mode is chosen.
  char* end = nullptr;
  // strtold reports a range error through errno but does not clear it on success, so a stale
  // ERANGE would otherwise be taken for this conversion's.
  errno = 0;
  const long double value = std::strtold(text.c_str(), &end);
  // Comparing with the string's size, not with a terminating NUL, rejects "1x" and also text with
  // a NUL inside it. When nothing converts, end stays at the start, which differs because the text
  // is not empty.
  if (end != text.c_str() + text.size()) {
    return std::nullopt;
  }
  const extended::ExtendedBits bits = extended::ExtendedBits::of(value);
  // ERANGE alone is not enough to reject: strtold may also set it for a denormal result, which the
  // format can hold. "1e5000" overflows to infinity and "1e-5000" underflows to zero, so both are
  // refused, while a plain "inf" or "0" passes because errno stays 0.
  const bool total_range_error =
      errno == ERANGE && (bits.is_zero() || bits.biased_exponent() == extended::MAX_BIASED_EXPONENT);
  if (total_range_error) {
    why = "is beyond the range of long double (it would read as an infinity or a zero)";
    return std::nullopt;
  }
  return bits;
}

std::optional<extended::ExtendedBits> parse_pattern(const std::string& text) {
  if (text.size() != 4 + 1 + 16 || text[4] != ':') {
    return std::nullopt;
  }
  // The size check above leaves exactly 4 digits before the colon and 16 after it, so neither
  // parse can overflow and the cast to 16 bits below loses nothing. "3fff:8000000000000000" gives
  // 0x3fff and a significand with only its top bit set, which is 1.0.
  const std::optional<std::uint64_t> sign_and_exponent = parse_hex(text.substr(0, 4));
  const std::optional<std::uint64_t> significand = parse_hex(text.substr(5));
  if (!sign_and_exponent || !significand) {
    return std::nullopt;
  }
  return extended::ExtendedBits{static_cast<std::uint16_t>(*sign_and_exponent), *significand};
}

std::optional<int> parse_power(const std::string& text) {
  if (text.empty() || starts_with_space(text)) {
    return std::nullopt;
  }
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // A number can fit long long and still not int: 2147483648 converts without error but exceeds
  // INT_MAX. Base 10 makes "010" ten and stops "0x10" at the x, so the latter fails the end check.
  if (end != text.c_str() + text.size() || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

// Options and operands are sorted first and X and EXP parsed only after the loop, so --bits works
// even when it follows X. The first bad option, --help or --version ends the scan: "--help --foo"
// asks for help, "--foo --help" is an error.
Parsed parse_arguments(const std::vector<std::string>& arguments) {
  Parsed parsed;
  bool bits = false;
  std::optional<RoundingMode> only_mode;
  std::vector<std::string> operands;
  bool options_done = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Operands may start with '-' (-1, -inf, -0x1p3): only words starting with "--" are options.
    if (options_done || argument.rfind("--", 0) != 0) {
      operands.push_back(argument);
    } else if (argument == "--") {
      // From here on each word is an operand, a second "--" included, because options_done is
      // tested first.
      options_done = true;
    } else if (argument == "--help") {
      parsed.action = Action::help;
      return parsed;
    } else if (argument == "--version") {
      parsed.action = Action::version;
      return parsed;
    } else if (argument == "--bits") {
      bits = true;
    } else if (argument == "--json") {
      parsed.request.json = true;
    } else if (argument == "--mode") {
      if (i + 1 == arguments.size()) {
        parsed.error = "option --mode needs a rounding mode (to-nearest, toward-zero, upward, downward)";
        return parsed;
      }
      // The increment consumes the mode's name so that the loop does not take it for an operand.
      // The next word is used whatever it looks like: "--mode --json" reports '--json' as an
      // unknown mode. When --mode is repeated, the last one wins.
      only_mode = find_mode(arguments[++i]);
      if (!only_mode) {
        parsed.error =
            "unknown rounding mode " + quoted(arguments[i]) + " (expected to-nearest, toward-zero, upward or downward)";
        return parsed;
      }
    } else {
      parsed.error = "unknown option " + quoted(argument);
      return parsed;
    }
  }
  if (operands.size() != 2) {
    parsed.error = operands.size() < 2 ? "missing argument: expected X and EXP"
                                       : "too many arguments: expected X and EXP, got extra " + quoted(operands[2]);
    return parsed;
  }
  // This text serves the --bits case, since parse_pattern gives no reason of its own; parse_value
  // overwrites it.
  std::string why = "is not a bit pattern of the form SEEE:MMMMMMMMMMMMMMMM";
  const std::optional<extended::ExtendedBits> x = bits ? parse_pattern(operands[0]) : parse_value(operands[0], why);
  if (!x) {
    parsed.error = "X " + quoted(operands[0]) + " " + why;
    return parsed;
  }
  const std::optional<int> exp = parse_power(operands[1]);
  if (!exp) {
    parsed.error = "EXP " + quoted(operands[1]) + " is not an int (a decimal integer from " + std::to_string(INT_MIN) +
                   " to " + std::to_string(INT_MAX) + ")";
    return parsed;
  }
  parsed.request.x = *x;
  parsed.request.exp = *exp;
  parsed.request.modes =
      only_mode ? std::vector<RoundingMode>{*only_mode}
                : std::vector<RoundingMode>(observation::ROUNDING_MODES.begin(), observation::ROUNDING_MODES.end());
  return parsed;
}

}  // namespace ldexpl_tool
