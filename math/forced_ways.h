// SPDX-License-Identifier: MIT
// The scaling path with each way of raising flags forced, with the integer scaling and with FSCALE
// outside the normal range, for the tests and the benchmark, which check and time each whatever
// the CPU at hand would choose. Not part of the library: it is built as a library of its own
// (ldexpl_forced_ways) with the library's compile options, so that each copy is the code the
// library runs when it makes that choice.
#pragma once

#include <array>

#include "math/flag_raising_ways.h"

namespace forced_ways {

using ScalingFunction = long double (*)(long double x, int exp) noexcept;

// For finite, non-zero x only, as the scaling path is entered: one for each row of
// flag_raising::WAYS, in its order. SCALERS scale every such x in integer arithmetic (the integer
// scaling's CPUs); FSCALE_SCALERS scale a normal x by FSCALE and the others as SCALERS do (the
// CPUs whose FSCALE scales results outside the normal range).
extern const std::array<ScalingFunction, flag_raising::WAYS.size()> SCALERS;
extern const std::array<ScalingFunction, flag_raising::WAYS.size()> FSCALE_SCALERS;

}  // namespace forced_ways

#if defined(__x86_64__)
// The x86_64 IFUNC resolver's choice (math/resolver_x86_64.h) for the CPU these words describe:
// twice the Way's value, plus one where FSCALE scales the results outside the normal range.
extern "C" unsigned ldexpl_forced_ways_resolvers_choice(const flag_raising::CpuidWords* words) noexcept;
#endif
