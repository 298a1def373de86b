// SPDX-License-Identifier: MIT
// What the tests observe of a call (tools/observation, shared with the tool), with the names the
// suites write their cases in.
#pragma once

#include <cfenv>
#include <cstdint>
#include <string>

#include "extended/extended_bits.h"
#include "extended/pattern_text.h"
#include "extended/scale.h"
#include "tools/observation/call_observation.h"

namespace testing_support {

using extended::ExtendedBits;
using extended::pattern_text;
using observation::Entry;
using observation::ERRNO_SENTINEL;
using observation::flag_names;
using observation::observe;
using observation::Outcome;
using observation::rounding_mode_name;
using observation::ROUNDING_MODES;
using observation::RoundingMode;

// The two names of the entry point; they are one function, so they are told apart by name.
struct NamedEntry {
  const char* name;
  Entry entry;
};

// The scaling's rounding direction for a <fenv.h> rounding mode.
[[nodiscard]] constexpr extended::Rounding rounding_of(int fenv_mode) {
  switch (fenv_mode) {
    case FE_DOWNWARD:
      return extended::Rounding::downward;
    case FE_UPWARD:
      return extended::Rounding::upward;
    case FE_TOWARDZERO:
      return extended::Rounding::toward_zero;
    default:
      return extended::Rounding::to_nearest;
  }
}

// A pattern by its fields, in the order ExtendedBits takes them and the format is written.
[[nodiscard]] constexpr ExtendedBits pattern(std::uint16_t sign_and_exponent, std::uint64_t significand) {
  return {sign_and_exponent, significand};
}

[[nodiscard]] std::string describe_outcome(const Outcome& outcome);

// The outcome of a call that hands its argument back: same bits, no errno, no flag.
[[nodiscard]] inline Outcome returned_as_received(ExtendedBits x) { return {x, ERRNO_SENTINEL, 0}; }

// One line naming an input, for failure messages.
[[nodiscard]] std::string describe_call(ExtendedBits x, int exp, int rounding_mode);

// A rounding mode's name as a test's name can hold it ("to_nearest").
[[nodiscard]] std::string test_name(const RoundingMode& mode);

}  // namespace testing_support
