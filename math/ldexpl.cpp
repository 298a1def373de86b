// The ldexpl entry point: hands back the values that are not scaled, scales the rest, and
// reports a result that left the finite, non-zero range as a range error.
#include "ldexpl.h"

#include <cerrno>

#include "extended/extended_bits.h"
#include "extended/scalbnl.h"

// No path keeps an x87 value in memory: on this hardware an 80-bit store followed by a reload
// stalls for longer than the whole call takes otherwise.
extern "C" [[gnu::visibility("default")]] long double __ldexpl(long double x, int exp) noexcept {
  if (extended::finitel(x) == 0) [[unlikely]] {
    return extended::unchanged(x);  // infinities, NaNs and rejected encodings, bit for bit
  }
  if (extended::is_zero(x)) [[unlikely]] {
    return extended::unchanged(x);  // the argument itself, so -0 stays -0
  }
  if (extended::scales_exactly(x, exp)) [[likely]] {
    return extended::scalbnl(x, exp);  // normal to normal: exact, so never a range error
  }
  const long double result = extended::scalbnl(x, exp);
  if (extended::is_infinite_or_zero(result)) [[unlikely]] {
    errno = ERANGE;  // an overflow to an infinity or a total underflow to zero
    // The call behind errno clobbers the x87 registers. Scaling x again gives the same value and
    // the same (sticky) flags, and costs less than a spilled result, whose reload stalls.
    return extended::scalbnl(x, exp);
  }
  return result;
}

extern "C" [[gnu::visibility("default")]] long double ldexpl(long double x, int exp) noexcept
    __attribute__((weak, alias("__ldexpl")));
