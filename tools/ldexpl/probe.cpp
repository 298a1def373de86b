// SPDX-License-Identifier: MIT
// Calls ldexpl in one rounding mode, from a clear flag state and an errno no function sets, and
// restores round-to-nearest after.
#include "tools/ldexpl/probe.h"

#include <cerrno>
#include <cfenv>
#include <cstring>

#include "ldexpl.h"

namespace ldexpl_tool {

std::string errno_text(int errno_after) {
  if (errno_after == ERRNO_SENTINEL) {
    return "unchanged";
  }
  const char* name = errno_after > 0 ? strerrorname_np(errno_after) : nullptr;
  return name != nullptr ? name : std::to_string(errno_after);
}

Observation observe(extended::ExtendedBits x, int exp, RoundingMode mode) {
  const long double argument = x.value();
  std::fesetround(mode.value);
  errno = ERRNO_SENTINEL;
  std::feclearexcept(FE_ALL_EXCEPT);
  const long double result = ldexpl(argument, exp);
  const int flags = std::fetestexcept(FE_ALL_EXCEPT);
  const int errno_after = errno;
  std::fesetround(FE_TONEAREST);
  return {mode, extended::ExtendedBits::of(result), errno_after, flags};
}

}  // namespace ldexpl_tool
