// SPDX-License-Identifier: MIT
// The written form of an 80-bit pattern, SEEE:MMMMMMMMMMMMMMMM: sign and biased exponent, a colon,
// then the significand with its explicit integer bit, in hexadecimal. Used by the tool and the tests.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <string>

#include "extended/extended_bits.h"

namespace extended {

[[nodiscard]] inline std::string pattern_text(ExtendedBits bits) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X:%016" PRIX64, static_cast<unsigned>(bits.sign_and_exponent()),
                bits.significand());
  return text;
}

}  // namespace extended
