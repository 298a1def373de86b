// SPDX-License-Identifier: MIT
#include "tests/support/call_outcome.h"

#include <algorithm>
#include <sstream>

namespace testing_support {

std::string describe_outcome(const Outcome& outcome) {
  std::ostringstream text;
  // Formatting is left to the stream operator for Outcome, so the fields are laid out in one
  // place.
  text << outcome;
  return text.str();
}

// rounding_mode is the <fenv.h> value, such as FE_UPWARD, not an index into ROUNDING_MODES.
std::string describe_call(ExtendedBits x, int exp, int rounding_mode) {
  return "x=" + pattern_text(x) + " exp=" + std::to_string(exp) +
         " rounding=" + std::string(rounding_mode_name(rounding_mode));
}

std::string test_name(const RoundingMode& mode) {
  std::string name(mode.name);
  // GoogleTest accepts only letters, digits and underscores in a parameterised test's name, so a
  // hyphen cannot stay.
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

}  // namespace testing_support
