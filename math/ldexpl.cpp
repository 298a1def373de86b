// The ldexpl entry point: hands back the values that are not scaled, scales the rest, and
// reports a result that left the finite, non-zero range as a range error.
#include "ldexpl.h"

#include <cerrno>

#include "extended/extended_bits.h"
#include "extended/scalbnl.h"

namespace {

// Stores ERANGE and returns the result the scaling gave: an infinity after an overflow, a zero
// after a total underflow, of x's sign either way. The call behind errno empties the x87
// registers and a result spilled across it reloads slowly, so the value is made again after the
// call; the flags were raised by the scaling itself.
[[gnu::noinline]] long double range_error(bool overflowed, bool negative) noexcept {
  errno = ERANGE;
  const long double magnitude = overflowed ? __builtin_infl() : 0.0L;
  return negative ? -magnitude : magnitude;
}

// Scales a finite, non-zero x and reports a result that left the range. Out of line, so that the
// entry point needs no call on its other paths.
[[gnu::noinline]] long double scale_and_check(const long double& x, int exp) noexcept {
  const long double result = extended::scalbnl(x, exp);
  if (extended::left_the_range(result, exp)) [[unlikely]] {
    return range_error(exp > 0, extended::ExtendedBits::of(x).sign());
  }
  return result;
}

// An empty asm that may touch memory: the compiler has to read x's bits again after it, so it
// moves none of the rarer cases' work into the common case, whose test then compiles to a short
// straight path.
void read_afresh_below() noexcept { __asm__ __volatile__("" ::: "memory"); }

}  // namespace

// No path keeps an x87 value in memory: on this hardware an 80-bit store followed by a reload
// stalls for longer than the whole call takes otherwise.
extern "C" [[gnu::visibility("default")]] long double __ldexpl(long double x, int exp) noexcept {
  if (extended::scales_exactly(x, exp)) [[likely]] {
    return extended::scalbnl_exact(x, exp);  // normal to normal: exact, so never a range error
  }
  read_afresh_below();
  if (extended::finitel(x) == 0) [[unlikely]] {
    return extended::unchanged(x);  // infinities, NaNs and rejected encodings, bit for bit
  }
  if (extended::is_zero(x)) [[unlikely]] {
    return extended::unchanged(x);  // the argument itself, so -0 stays -0
  }
  return scale_and_check(x, exp);
}

extern "C" [[gnu::visibility("default")]] long double ldexpl(long double x, int exp) noexcept
    __attribute__((weak, alias("__ldexpl")));
