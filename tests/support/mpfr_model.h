// SPDX-License-Identifier: MIT
// The reference for ldexpl, built on MPFR: the exact product x * 2^exp rounded once to the
// extended format (64-bit significand, exponent range and subnormals of the x87), with the
// errno a range error stores and the IEEE flags of that one rounding. Shared by the tests and the fuzzer.
#pragma once

#include "tests/support/call_outcome.h"

namespace testing_support {

// The outcome ldexpl must give for x and exp in the given rounding mode, with errno preset to
// ERRNO_SENTINEL. Classifies x on its own, independently of the library's format layer.
[[nodiscard]] Outcome model_ldexpl(ExtendedBits x, int exp, int rounding_mode);

}  // namespace testing_support
