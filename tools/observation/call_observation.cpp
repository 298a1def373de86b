// SPDX-License-Identifier: MIT
#include "tools/observation/call_observation.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "extended/pattern_text.h"

namespace observation {

std::ostream& operator<<(std::ostream& out, const RoundingMode& mode) { return out << mode.name; }

std::string_view rounding_mode_name(int mode) {
  // The pointer declaration relies on std::array's iterator being a plain pointer, as it is in
  // libstdc++.
  const auto* known = std::find_if(ROUNDING_MODES.begin(), ROUNDING_MODES.end(),
                                   [mode](const RoundingMode& candidate) { return candidate.value == mode; });
  return known != ROUNDING_MODES.end() ? known->name : "unknown";
}

std::string flag_names(int flags, std::string_view separator) {
  std::string text;
  for (const NamedFlag& named : FLAG_NAMES) {
    if ((flags & named.flag) != 0) {
      if (!text.empty()) {
        text += separator;
      }
      text += named.name;
    }
  }
  return text.empty() ? "none" : text;
}

std::string errno_text(int errno_after) {
  if (errno_after == ERRNO_SENTINEL) {
    return "unchanged";
  }
  // strerrorname_np returns null for a number it does not know, which is then printed as digits. A
  // stored 0 skips the lookup and shows as "0", distinct from "unchanged".
  const char* name = errno_after > 0 ? strerrorname_np(errno_after) : nullptr;
  return name != nullptr ? name : std::to_string(errno_after);
}

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << extended::pattern_text(outcome.result) << " errno=" << errno_text(outcome.errno_after)
             << " flags=" << flag_names(outcome.flags);
}

Outcome observe(Entry entry, extended::ExtendedBits x, int exp, int rounding_mode) {
  // The argument is made before errno and the flags are reset, so that only the call itself lies
  // between the reset and the readings.
  const long double argument = x.value();
  std::fesetround(rounding_mode);
  errno = ERRNO_SENTINEL;
  std::feclearexcept(FE_ALL_EXCEPT);
  const long double result = entry(argument, exp);
  // Flags and errno are saved before the rounding mode is restored and the result unpacked, so
  // neither step can alter what is reported.
  const int flags = std::fetestexcept(FE_ALL_EXCEPT);
  const int errno_after = errno;
  std::fesetround(FE_TONEAREST);
  return {extended::ExtendedBits::of(result), errno_after, flags};
}

}  // namespace observation
