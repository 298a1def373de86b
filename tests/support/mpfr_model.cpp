// SPDX-License-Identifier: MIT
// MPFR model of ldexpl. Values that are not scaled (infinities, NaNs, zeros and the encodings
// the x87 rejects) come back as received; everything else is rounded from the exact product.
#include "tests/support/mpfr_model.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
// <stdint.h> before <mpfr.h> enables the uintmax_t conversions, which are 64-bit on both targets.
#include <mpfr.h>
#include <stdint.h>

namespace testing_support {
namespace {

constexpr int BIAS = 16383;
constexpr int SIGNIFICAND_WIDTH = 64;
// A subnormal or pseudo-denormal significand counts units of 2^-16445.
constexpr long DENORMAL_UNIT_EXPONENT = -16445;
// MPFR writes a value as m * 2^e with 1/2 <= m < 1. The largest finite extended value has
// e = 16384, the smallest normal e = -16381 and the smallest subnormal e = -16444.
constexpr mpfr_exp_t EMAX = 16384;
constexpr mpfr_exp_t EMIN_NORMAL = -16381;
constexpr mpfr_exp_t EMIN_SUBNORMAL = -16444;
// Any finite non-zero x has e in [-16444, 16384]; a power beyond this bound is as good as
// infinite, and clamping to it keeps the exponent arithmetic inside a 32-bit long.
constexpr long POWER_BOUND = 100000;

mpfr_rnd_t mpfr_rounding(int rounding_mode) {
  switch (rounding_mode) {
    case FE_TOWARDZERO:
      return MPFR_RNDZ;
    case FE_UPWARD:
      return MPFR_RNDU;
    case FE_DOWNWARD:
      return MPFR_RNDD;
    default:
      return MPFR_RNDN;
  }
}

// Classification straight from the table of encodings: exponent field E, integer bit J.
bool is_scaled_value(ExtendedBits x) {
  const unsigned biased = x.sign_and_exponent() & 0x7fffU;
  const bool integer_bit = (x.significand() >> 63) != 0;
  if (biased == 0x7fff) {
    return false;  // infinities, NaNs, pseudo-infinities, pseudo-NaNs
  }
  if (biased == 0) {
    return x.significand() != 0;  // subnormals and pseudo-denormals; not zeros
  }
  return integer_bit;  // normals; unnormals and pseudo-zeros are rejected
}

class Mpfr {
 public:
  Mpfr() : value_{} { mpfr_init2(value_, SIGNIFICAND_WIDTH); }
  ~Mpfr() { mpfr_clear(value_); }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;
  Mpfr(Mpfr&&) = delete;
  Mpfr& operator=(Mpfr&&) = delete;
  mpfr_ptr get() { return value_; }

 private:
  mpfr_t value_;
};

// Restores MPFR's default exponent range when the model is done with the extended one.
class ExtendedExponentRange {
 public:
  ExtendedExponentRange() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_set_emin(EMIN_SUBNORMAL);
    mpfr_set_emax(EMAX);
  }
  ~ExtendedExponentRange() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  ExtendedExponentRange(const ExtendedExponentRange&) = delete;
  ExtendedExponentRange& operator=(const ExtendedExponentRange&) = delete;
  ExtendedExponentRange(ExtendedExponentRange&&) = delete;
  ExtendedExponentRange& operator=(ExtendedExponentRange&&) = delete;

 private:
  mpfr_exp_t emin_;
  mpfr_exp_t emax_;
};

// The extended encoding of a rounded value; MPFR's default exponent range must be in force.
ExtendedBits encode(mpfr_ptr rounded) {
  const std::uint16_t sign = mpfr_signbit(rounded) != 0 ? 0x8000 : 0;
  if (mpfr_inf_p(rounded) != 0) {
    return {static_cast<std::uint16_t>(sign | 0x7fff), std::uint64_t{1} << 63};
  }
  if (mpfr_zero_p(rounded) != 0) {
    return {sign, 0};
  }
  const mpfr_exp_t e = mpfr_get_exp(rounded);
  Mpfr magnitude;
  mpfr_abs(magnitude.get(), rounded, MPFR_RNDN);
  if (e >= EMIN_NORMAL) {
    // Normal: significand = |v| * 2^(64 - e), integer bit set; E = e - 1 + bias.
    mpfr_mul_2si(magnitude.get(), magnitude.get(), SIGNIFICAND_WIDTH - e, MPFR_RNDN);
    return {static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(e - 1 + BIAS)),
            static_cast<std::uint64_t>(mpfr_get_uj(magnitude.get(), MPFR_RNDN))};
  }
  mpfr_mul_2si(magnitude.get(), magnitude.get(), -DENORMAL_UNIT_EXPONENT, MPFR_RNDN);
  return {sign, static_cast<std::uint64_t>(mpfr_get_uj(magnitude.get(), MPFR_RNDN))};
}

}  // namespace

Outcome model_ldexpl(ExtendedBits x, int exp, int rounding_mode) {
  if (!is_scaled_value(x)) {
    return returned_as_received(x);
  }
  const unsigned biased = x.sign_and_exponent() & 0x7fffU;
  const long unit_exponent = biased == 0 ? DENORMAL_UNIT_EXPONENT : static_cast<long>(biased) - BIAS - 63;

  // The argument exactly, in MPFR's default (wide) exponent range.
  Mpfr argument;
  mpfr_set_uj(argument.get(), x.significand(), MPFR_RNDN);
  mpfr_mul_2si(argument.get(), argument.get(), unit_exponent, MPFR_RNDN);
  if ((x.sign_and_exponent() & 0x8000U) != 0) {
    mpfr_neg(argument.get(), argument.get(), MPFR_RNDN);
  }

  const long power = std::clamp(static_cast<long>(exp), -POWER_BOUND, POWER_BOUND);
  // The exact product has at most 64 significant bits, so tininess and overflow are decided on it.
  const long exact_exponent = static_cast<long>(mpfr_get_exp(argument.get())) + power;
  const bool overflow = exact_exponent > EMAX;
  const bool tiny = exact_exponent < EMIN_NORMAL;

  Mpfr rounded;
  int ternary = 0;
  {
    const ExtendedExponentRange extended_range;
    const mpfr_rnd_t rounding = mpfr_rounding(rounding_mode);
    ternary = mpfr_mul_2si(rounded.get(), argument.get(), power, rounding);
    ternary = mpfr_subnormalize(rounded.get(), ternary, rounding);
  }

  const bool inexact = ternary != 0 || overflow;
  int flags = inexact ? FE_INEXACT : 0;
  flags |= overflow ? FE_OVERFLOW : 0;
  flags |= tiny && inexact ? FE_UNDERFLOW : 0;
  const bool range_error = mpfr_inf_p(rounded.get()) != 0 || mpfr_zero_p(rounded.get()) != 0;
  return {encode(rounded.get()), range_error ? ERANGE : ERRNO_SENTINEL, flags};
}

}  // namespace testing_support
