// SPDX-License-Identifier: MIT
// The typed view of the 80-bit format: every class of encoding is classified from its bits,
// without raising a flag, and the view moves patterns in and out of a long double unchanged.
#include "extended/extended_bits.h"

#include <gtest/gtest.h>

#include <cfenv>

#include "tests/support/call_outcome.h"

namespace {

using extended::ExtendedBits;
using testing_support::pattern;
using testing_support::pattern_text;

// One encoding and the answers expected of it. The flags aren't independent: every zero and normal
// row is also finite, while a subnormal or pseudo-denormal is finite with both other flags false.
struct Encoding {
  const char* name;
  ExtendedBits bits;
  // False for infinities and NaNs, and also for the unnormal and the pseudo-zero, whose exponent
  // field is neither zero nor all ones but whose integer bit is clear.
  bool finite;
  bool zero;
  bool normal;
  // GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
  // instead of its raw bytes.
  friend void PrintTo(const Encoding& encoding, std::ostream* out) { *out << encoding.name; }
};

class Classification : public ::testing::TestWithParam<Encoding> {};

TEST_P(Classification, FollowsTheTableOfEncodingsAndRaisesNothing) {
  const Encoding& e = GetParam();
  // Formed before the flags are cleared, so the check at the end covers only the classification
  // and the reading back of x.
  const long double x = e.bits.value();
  std::feclearexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(e.bits.is_finite(), e.finite) << pattern_text(e.bits);
  EXPECT_EQ(e.bits.is_zero(), e.zero) << pattern_text(e.bits);
  // Compared as bits: as long doubles, a NaN would be unequal even to itself.
  EXPECT_EQ(ExtendedBits::of(x), e.bits) << pattern_text(e.bits);
  EXPECT_EQ(e.bits.is_normal(), e.normal) << pattern_text(e.bits);
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0) << pattern_text(e.bits);
}

// The names become part of the test names, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryClass, Classification,
    ::testing::Values(Encoding{"plus_zero", pattern(0x0000, 0), true, true, false},
                      Encoding{"minus_zero", pattern(0x8000, 0), true, true, false},
                      Encoding{"subnormal", pattern(0x0000, 0x0000000000000001), true, false, false},
                      Encoding{"largest_subnormal", pattern(0x8000, 0x7fffffffffffffff), true, false, false},
                      Encoding{"pseudo_denormal", pattern(0x0000, 0x8000000000000000), true, false, false},
                      Encoding{"smallest_normal", pattern(0x0001, 0x8000000000000000), true, false, true},
                      Encoding{"largest_normal", pattern(0xfffe, 0xffffffffffffffff), true, false, true},
                      Encoding{"unnormal", pattern(0x4000, 0x7fffffffffffffff), false, false, false},
                      Encoding{"pseudo_zero", pattern(0x0001, 0), false, false, false},
                      Encoding{"infinity", pattern(0xffff, 0x8000000000000000), false, false, false},
                      Encoding{"quiet_nan", pattern(0x7fff, 0xc000000000000000), false, false, false},
                      Encoding{"signalling_nan", pattern(0x7fff, 0x8000000000000001), false, false, false},
                      Encoding{"pseudo_infinity", pattern(0x7fff, 0), false, false, false},
                      Encoding{"pseudo_nan", pattern(0xffff, 0x4000000000000000), false, false, false}),
    [](const ::testing::TestParamInfo<Encoding>& info) { return std::string(info.param.name); });

TEST(ExtendedBits, ReadsTheFieldsOfAKnownValue) {
  const ExtendedBits bits = ExtendedBits::of(-3.0L);
  EXPECT_TRUE(bits.sign());
  // -3 is -1.5 * 2^1, hence the bias plus 1. Its significand is 0xc000000000000000: the top bit is
  // the integer bit, and the next, alone in the fraction, is the one that marks a quiet NaN.
  EXPECT_EQ(bits.biased_exponent(), extended::EXPONENT_BIAS + 1);
  EXPECT_TRUE(bits.integer_bit());
  EXPECT_EQ(bits.fraction(), extended::QUIET_BIT);
}

TEST(ExtendedBits, CarriesASignallingNanThroughALongDoubleUnchanged) {
  const ExtendedBits signalling = pattern(0xffff, 0x8000000000000001);
  std::feclearexcept(FE_ALL_EXCEPT);
  // Volatile forces a real store and load. In the 80-bit format these convert nothing, so the NaN
  // is neither quieted nor flagged as invalid.
  volatile long double carried = signalling.value();
  const long double back = carried;
  EXPECT_EQ(ExtendedBits::of(back), signalling);
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
}

TEST(ExtendedBits, RewritesTheExponentAndKeepsSignAndSignificand) {
  // 0xc000 is the sign bit with exponent 0x4000; replacing the exponent alone gives 0x8000 |
  // 0x7ffe = 0xfffe.
  const ExtendedBits bits = pattern(0xc000, 0x8123456789abcdef).with_biased_exponent(0x7ffe);
  EXPECT_EQ(bits, pattern(0xfffe, 0x8123456789abcdef));
}

}  // namespace
