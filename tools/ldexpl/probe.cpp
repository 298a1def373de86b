// SPDX-License-Identifier: MIT
// Calls ldexpl in one rounding mode, from a clear flag state and errno 0, and restores
// round-to-nearest after.
#include "tools/ldexpl/probe.h"

#include <cerrno>
#include <cfenv>

#include "ldexpl.h"

namespace ldexpl_tool {

Observation observe(extended::ExtendedBits x, int exp, RoundingMode mode) {
  const long double argument = x.value();
  std::fesetround(mode.value);
  errno = 0;
  std::feclearexcept(FE_ALL_EXCEPT);
  const long double result = ldexpl(argument, exp);
  const int flags = std::fetestexcept(FE_ALL_EXCEPT);
  const bool range_error = errno == ERANGE;
  std::fesetround(FE_TONEAREST);
  return {mode, extended::ExtendedBits::of(result), range_error, flags};
}

}  // namespace ldexpl_tool
