// The ldexpl entry point: screens out the values that are returned as received, scales the
// rest, and reports a result that left the finite, non-zero range as a range error.
#include "ldexpl.h"

#include <cerrno>

#include "extended/extended_bits.h"
#include "extended/scalbnl.h"

extern "C" [[gnu::visibility("default")]] long double __ldexpl(long double x, int exp) noexcept {
  if (extended::finitel(x) == 0) [[unlikely]] {
    return x;  // infinities, NaNs and rejected encodings, bit for bit
  }
  if (extended::is_zero(x)) [[unlikely]] {
    return x;  // the argument itself, so -0 stays -0
  }
  const long double result = extended::scalbnl(x, exp);
  if (extended::finitel(result) == 0 || extended::is_zero(result)) [[unlikely]] {
    errno = ERANGE;  // overflow to an infinity or total underflow to zero
  }
  return result;
}

extern "C" [[gnu::visibility("default")]] long double ldexpl(long double x, int exp) noexcept
    __attribute__((weak, alias("__ldexpl")));
