// SPDX-License-Identifier: MIT
// Observes one call of a scaling entry point: result bits, errno and flags.
#include "tests/support/call_outcome.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>

namespace testing_support {

const char* rounding_mode_name(int mode) {
  const auto* known = std::find_if(ROUNDING_MODES.begin(), ROUNDING_MODES.end(),
                                   [mode](const RoundingMode& candidate) { return candidate.value == mode; });
  return known != ROUNDING_MODES.end() ? known->name : "unknown_rounding_mode";
}

std::string flag_names(int flags) {
  struct Named {
    int flag;
    const char* name;
  };
  static constexpr std::array<Named, 5> NAMES{{{FE_INEXACT, "inexact"},
                                               {FE_UNDERFLOW, "underflow"},
                                               {FE_OVERFLOW, "overflow"},
                                               {FE_INVALID, "invalid"},
                                               {FE_DIVBYZERO, "divbyzero"}}};
  std::string text;
  for (const Named& named : NAMES) {
    if ((flags & named.flag) != 0) {
      text += text.empty() ? "" : "|";
      text += named.name;
    }
  }
  return text.empty() ? "none" : text;
}

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << pattern_text(outcome.result) << " errno=";
  if (outcome.errno_after == ERANGE) {
    out << "ERANGE";
  } else if (outcome.errno_after == ERRNO_SENTINEL) {
    out << "unchanged";
  } else {
    out << outcome.errno_after;
  }
  return out << " flags=" << flag_names(outcome.flags);
}

std::string describe_outcome(const Outcome& outcome) {
  std::ostringstream text;
  text << outcome;
  return text.str();
}

Outcome call(Entry entry, ExtendedBits x, int exp, int rounding_mode) {
  const long double argument = x.value();
  std::fesetround(rounding_mode);
  errno = ERRNO_SENTINEL;
  std::feclearexcept(FE_ALL_EXCEPT);
  const long double result = entry(argument, exp);
  const int flags = std::fetestexcept(FE_ALL_EXCEPT);
  const int errno_after = errno;
  std::fesetround(FE_TONEAREST);
  return {ExtendedBits::of(result), errno_after, flags};
}

std::string describe_call(ExtendedBits x, int exp, int rounding_mode) {
  return "x=" + pattern_text(x) + " exp=" + std::to_string(exp) + " rounding=" + rounding_mode_name(rounding_mode);
}

}  // namespace testing_support
