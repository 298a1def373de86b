// SPDX-License-Identifier: MIT
// The behaviour of ldexpl as tables of named cases: arguments returned as received, exact
// scaling, range errors, partial underflow and directed-rounding saturation, extreme powers and
// the non-canonical encodings, through both entry points and with errno preset to a sentinel.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

#include "ldexpl.h"
#include "tests/support/call_outcome.h"
#include "tests/support/entry_points.h"

namespace {

using namespace testing_support;

// IEEE 754 raises inexact along with overflow under default handling, so a case that overflows
// expects both flags, whether the result is infinity or is held at the largest finite value.
constexpr int OVERFLOWED = FE_OVERFLOW | FE_INEXACT;
// With underflow masked, the flag goes up only when the result is both tiny and inexact. That is
// why the subnormal results in the ExactScaling table expect no flag at all.
constexpr int UNDERFLOWED = FE_UNDERFLOW | FE_INEXACT;
constexpr int NO_FLAG = 0;

// The first argument holds the sign in bit 15 and the exponent field, biased by 16383, below it.
// The second is the 64-bit significand, whose top bit is the explicit integer bit. Field 0x3fff
// therefore means 2^0, and 0xbfff is the same exponent with the sign set.
constexpr ExtendedBits ONE = pattern(0x3fff, 0x8000000000000000);
constexpr ExtendedBits MINUS_ONE = pattern(0xbfff, 0x8000000000000000);
// Field 0x7ffe is the highest finite one, 2^16383, and every significand bit is set, so doubling
// this value must overflow and any inexact step away from it shows in the low bits.
constexpr ExtendedBits LARGEST = pattern(0x7ffe, 0xffffffffffffffff);
constexpr ExtendedBits MINUS_LARGEST = pattern(0xfffe, 0xffffffffffffffff);
// A zero exponent field scales like field 1, by 2^-16382, and the lowest significand bit weighs
// 2^-63 of that, so this is 2^-16445. The powers -16445 and -16446 in the tables sit on either
// side of this limit.
constexpr ExtendedBits SMALLEST_SUBNORMAL = pattern(0x0000, 0x0000000000000001);
constexpr ExtendedBits MINUS_SMALLEST_SUBNORMAL = pattern(0x8000, 0x0000000000000001);
constexpr ExtendedBits SMALLEST_NORMAL = pattern(0x0001, 0x8000000000000000);
constexpr ExtendedBits PLUS_ZERO = pattern(0x0000, 0);
constexpr ExtendedBits MINUS_ZERO = pattern(0x8000, 0);
// The integer bit has to be set in an infinity. The same field with a zero significand is the
// pseudo_infinity of the Specials table, a different encoding.
constexpr ExtendedBits PLUS_INFINITY = pattern(0x7fff, 0x8000000000000000);
constexpr ExtendedBits MINUS_INFINITY = pattern(0xffff, 0x8000000000000000);

// If the name ldexpl were bound to the C library's function instead, the addresses would differ,
// and the cases run through that name would be testing other code.
TEST(EntryPoints, LdexplIsThisLibrarysAliasOfTheStrongName) {
  // Read back through volatiles: a compiler may assume two declared functions differ.
  void* volatile alias = reinterpret_cast<void*>(&ldexpl);
  void* volatile strong = reinterpret_cast<void*>(&__ldexpl);
  EXPECT_EQ(alias, strong);
}

// Arguments that are returned bit for bit, whatever the power and the rounding mode.
struct Special {
  // Becomes the last part of the generated test's name, so it must be unique within its suite and
  // use only letters, digits and underscores.
  const char* name;
  ExtendedBits x;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
  // otherwise dump the bytes of the struct.
  friend void PrintTo(const Special& special, std::ostream* out) { *out << special.name; }
};

class ReturnedAsReceived : public ::testing::TestWithParam<Special> {};

// The expectation is on the encoding, not the value: a NaN compares unequal to itself and plus
// zero equals minus zero, so comparing long doubles would miss a changed payload or a lost sign.
TEST_P(ReturnedAsReceived, WithNoErrnoAndNoFlagForExtremeAndOrdinaryPowersInEveryMode) {
  const ExtendedBits x = GetParam().x;
  // The powers 16384 and -16446 push 1.0 out of range, and the two int limits would expose an
  // exponent sum that wraps. None of them may matter for these arguments.
  for (const int exp : {0, 1, -1, 16384, -16446, INT_MAX, INT_MIN}) {
    for (const RoundingMode& mode : ROUNDING_MODES) {
      for (const NamedEntry& named : ENTRY_POINTS) {
        EXPECT_EQ(observe(named.entry, x, exp, mode.value), returned_as_received(x))
            << named.name << " " << describe_call(x, exp, mode.value);
      }
    }
  }
}

// Besides zeros, infinities and NaNs, the table holds the encodings with a non-zero exponent field
// and a clear integer bit, which the x87 treats as invalid operands; here they must come back
// unchanged and without the invalid flag. Field 1 with a zero significand is the lowest field for
// which that rule applies, since field 0 with the same significand is a true zero.
INSTANTIATE_TEST_SUITE_P(
    Specials, ReturnedAsReceived,
    ::testing::Values(Special{"plus_infinity", PLUS_INFINITY}, Special{"minus_infinity", MINUS_INFINITY},
                      Special{"plus_zero", PLUS_ZERO}, Special{"minus_zero", MINUS_ZERO},
                      Special{"quiet_nan_with_payload", pattern(0x7fff, 0xc000000000abcdef)},
                      Special{"negative_quiet_nan", pattern(0xffff, 0xc000000000000001)},
                      Special{"indefinite_nan", pattern(0xffff, 0xc000000000000000)},
                      Special{"signalling_nan", pattern(0x7fff, 0x8000000000000001)},
                      Special{"negative_signalling_nan_with_payload", pattern(0xffff, 0xa5a5a5a5a5a5a5a5)},
                      Special{"pseudo_infinity", pattern(0x7fff, 0x0000000000000000)},
                      Special{"pseudo_nan", pattern(0xffff, 0x4000000000000001)},
                      Special{"unnormal", pattern(0x3fff, 0x4000000000000000)},
                      Special{"negative_unnormal_with_top_exponent", pattern(0xfffe, 0x7fffffffffffffff)},
                      Special{"pseudo_zero", pattern(0x3fff, 0x0000000000000000)},
                      Special{"pseudo_zero_with_smallest_exponent", pattern(0x8001, 0x0000000000000000)}),
    [](const ::testing::TestParamInfo<Special>& info) { return std::string(info.param.name); });

// Arguments that are scaled: the expected outcome in one rounding mode.
struct Scaling {
  const char* name;
  ExtendedBits x;
  int exp;
  int rounding_mode;
  // Holds only for the rounding mode above it: LARGEST doubled is infinity with ERANGE to nearest,
  // but stays LARGEST with errno untouched toward zero.
  Outcome expected;
  friend void PrintTo(const Scaling& scaling, std::ostream* out) { *out << scaling.name; }
};

class Scaled : public ::testing::TestWithParam<Scaling> {};

TEST_P(Scaled, GivesTheRoundedProductErrnoAndFlags) {
  const Scaling& c = GetParam();
  for (const NamedEntry& named : ENTRY_POINTS) {
    EXPECT_EQ(observe(named.entry, c.x, c.exp, c.rounding_mode), c.expected)
        << named.name << " " << describe_call(c.x, c.exp, c.rounding_mode);
  }
}

// The sentinel as the expected errno means the call must not write errno, not even to zero it.
constexpr Outcome exact(ExtendedBits result) { return {result, ERRNO_SENTINEL, NO_FLAG}; }
// Used where the rounded result is an infinity or a zero, although x was finite and non-zero.
constexpr Outcome range_error(ExtendedBits result, int flags) { return {result, ERANGE, flags}; }
// The flags alone report the loss here: as long as the rounded result is finite and non-zero,
// errno keeps the sentinel even when overflow or underflow is raised.
constexpr Outcome inexact_in_range(ExtendedBits result, int flags) { return {result, ERRNO_SENTINEL, flags}; }

// Between normal values only the exponent field moves: 3 is 1.5 * 2^1 with field 0x4000, and
// adding 4 gives 0x4004, which is 48. Below the normal range the significand shifts: the power
// -16390 is 8 below -16382, so 0xffffffffffffff00 moves right by 8 and drops only zeros. A
// pseudo-denormal, field 0 with the integer bit set, equals the number with field 1, so even a
// power of zero changes its encoding.
INSTANTIATE_TEST_SUITE_P(
    ExactScaling, Scaled,
    ::testing::Values(Scaling{"three_by_sixteen", pattern(0x4000, 0xc000000000000000), 4, FE_TONEAREST,
                              exact(pattern(0x4004, 0xc000000000000000))},
                      Scaling{"power_zero_gives_x_exactly", pattern(0xc123, 0x8123456789abcdef), 0, FE_UPWARD,
                              exact(pattern(0xc123, 0x8123456789abcdef))},
                      Scaling{"to_largest_power_of_two", ONE, 16383, FE_TONEAREST,
                              exact(pattern(0x7ffe, 0x8000000000000000))},
                      Scaling{"largest_down_to_smallest_normal_range", LARGEST, -32765, FE_TONEAREST,
                              exact(pattern(0x0001, 0xffffffffffffffff))},
                      Scaling{"smallest_subnormal_exactly", ONE, -16445, FE_TONEAREST, exact(SMALLEST_SUBNORMAL)},
                      Scaling{"subnormal_exactly_with_all_bits", pattern(0x3fff, 0xffffffffffffff00), -16390,
                              FE_DOWNWARD, exact(pattern(0x0000, 0x00ffffffffffffff))},
                      Scaling{"subnormal_up_to_one", SMALLEST_SUBNORMAL, 16445, FE_TONEAREST, exact(ONE)},
                      Scaling{"subnormal_up_to_normal", pattern(0x8000, 0x4000000000000001), 1, FE_TOWARDZERO,
                              exact(pattern(0x8001, 0x8000000000000002))},
                      Scaling{"pseudo_denormal_comes_back_canonical", pattern(0x0000, 0x8000000000000000), 0,
                              FE_TONEAREST, exact(SMALLEST_NORMAL)},
                      Scaling{"pseudo_denormal_scaled_up", pattern(0x8000, 0xc000000000000001), 16382, FE_TONEAREST,
                              exact(pattern(0xbfff, 0xc000000000000001))},
                      Scaling{"pseudo_denormal_scaled_down", pattern(0x0000, 0x8000000000000000), -63, FE_TONEAREST,
                              exact(SMALLEST_SUBNORMAL)}),
    [](const ::testing::TestParamInfo<Scaling>& info) { return std::string(info.param.name); });

// One scaled by 2^-16446 is exactly half the smallest subnormal, and the tie goes to the even
// neighbour, zero. Toward zero, even a value just under twice that is cut to zero. A negative x
// keeps its sign in the zero, also when rounding upward.
INSTANTIATE_TEST_SUITE_P(
    RangeErrors, Scaled,
    ::testing::Values(
        Scaling{"overflow_to_plus_infinity", ONE, 16384, FE_TONEAREST, range_error(PLUS_INFINITY, OVERFLOWED)},
        Scaling{"overflow_to_minus_infinity", MINUS_ONE, 16384, FE_TONEAREST, range_error(MINUS_INFINITY, OVERFLOWED)},
        Scaling{"largest_doubled", LARGEST, 1, FE_TONEAREST, range_error(PLUS_INFINITY, OVERFLOWED)},
        Scaling{"largest_power_overflows", SMALLEST_SUBNORMAL, INT_MAX, FE_TONEAREST,
                range_error(PLUS_INFINITY, OVERFLOWED)},
        Scaling{"upward_overflow_of_positive", ONE, 20000, FE_UPWARD, range_error(PLUS_INFINITY, OVERFLOWED)},
        Scaling{"downward_overflow_of_negative", MINUS_ONE, 20000, FE_DOWNWARD,
                range_error(MINUS_INFINITY, OVERFLOWED)},
        Scaling{"half_the_smallest_subnormal_ties_to_plus_zero", ONE, -16446, FE_TONEAREST,
                range_error(PLUS_ZERO, UNDERFLOWED)},
        Scaling{"half_the_smallest_subnormal_ties_to_minus_zero", MINUS_ONE, -16446, FE_TONEAREST,
                range_error(MINUS_ZERO, UNDERFLOWED)},
        Scaling{"most_negative_power_underflows", LARGEST, INT_MIN, FE_TONEAREST, range_error(PLUS_ZERO, UNDERFLOWED)},
        Scaling{"most_negative_power_keeps_the_sign", pattern(0x8000, 0x8000000000000000), INT_MIN, FE_TONEAREST,
                range_error(MINUS_ZERO, UNDERFLOWED)},
        Scaling{"toward_zero_total_underflow", pattern(0x3fff, 0xffffffffffffffff), -16446, FE_TOWARDZERO,
                range_error(PLUS_ZERO, UNDERFLOWED)},
        Scaling{"upward_total_underflow_of_negative", MINUS_ONE, -20000, FE_UPWARD,
                range_error(MINUS_ZERO, UNDERFLOWED)}),
    [](const ::testing::TestParamInfo<Scaling>& info) { return std::string(info.param.name); });

// With 1.5 * 2^-16446 the result is three quarters of the smallest subnormal and rounds up to it,
// so it is not a range error. In the tie case, 0x8000000000000c00 shifted right by 11 leaves
// 0x0010000000000001 and a remainder of 0x400 out of 0x800, exactly half, so the odd last bit goes
// up to 2. A result that rounds up to the smallest normal still raises underflow, because it was
// tiny before it was fitted to the subnormal format.
INSTANTIATE_TEST_SUITE_P(
    NoRangeError, Scaled,
    ::testing::Values(
        Scaling{"toward_zero_holds_the_largest", LARGEST, 1, FE_TOWARDZERO, inexact_in_range(LARGEST, OVERFLOWED)},
        Scaling{"downward_holds_the_largest", LARGEST, INT_MAX, FE_DOWNWARD, inexact_in_range(LARGEST, OVERFLOWED)},
        Scaling{"upward_holds_the_most_negative", MINUS_ONE, 16384, FE_UPWARD,
                inexact_in_range(MINUS_LARGEST, OVERFLOWED)},
        Scaling{"partial_underflow_rounds_to_smallest_subnormal", pattern(0x3fff, 0xc000000000000000), -16446,
                FE_TONEAREST, inexact_in_range(SMALLEST_SUBNORMAL, UNDERFLOWED)},
        Scaling{"upward_holds_the_smallest_subnormal", ONE, INT_MIN, FE_UPWARD,
                inexact_in_range(SMALLEST_SUBNORMAL, UNDERFLOWED)},
        Scaling{"downward_holds_the_negative_smallest_subnormal", MINUS_ONE, -20000, FE_DOWNWARD,
                inexact_in_range(MINUS_SMALLEST_SUBNORMAL, UNDERFLOWED)},
        Scaling{"rounds_up_into_the_normal_range", pattern(0x3fff, 0xffffffffffffffff), -16383, FE_TONEAREST,
                inexact_in_range(SMALLEST_NORMAL, UNDERFLOWED)},
        // One rounding, not two: 0x...0801 * 2^-11 into a subnormal with 53 fraction bits left.
        Scaling{"single_rounding_just_above_half_way", pattern(0x0001, 0x8000000000000401), -11, FE_TONEAREST,
                inexact_in_range(pattern(0x0000, 0x0010000000000001), UNDERFLOWED)},
        Scaling{"half_way_rounds_to_even", pattern(0x0001, 0x8000000000000c00), -11, FE_TONEAREST,
                inexact_in_range(pattern(0x0000, 0x0010000000000002), UNDERFLOWED)}),
    [](const ::testing::TestParamInfo<Scaling>& info) { return std::string(info.param.name); });

// The x87 precision control narrows FADD, FMUL and their kind, but not FSCALE, and the common
// case, which moves the exponent field itself, must agree with FSCALE: with the precision lowered
// every outcome is the one at full precision, down to the last of the 64 significand bits.
class ScaledUnderLoweredPrecision : public ::testing::TestWithParam<Scaling> {};

std::uint16_t control_word() {
  std::uint16_t word = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(word));
  return word;
}

// Loads the whole word, exception masks and rounding control included, so a caller changes a word
// it has read and does not build one from nothing.
void set_control_word(std::uint16_t word) { __asm__ __volatile__("fldcw %0" : : "m"(word)); }

// The lowered precision is in force only around the call. The saved word goes back before the
// comparison, so a failing expectation neither formats its message nor leaves the next pass under
// the lowered setting.
TEST_P(ScaledUnderLoweredPrecision, KeepsEverySignificandBit) {
  constexpr std::uint16_t PRECISION_FIELD = 0x0300;
  constexpr std::array<std::uint16_t, 2> LOWERED{0x0000, 0x0200};  // 24 and 53 bits
  const Scaling& c = GetParam();
  const std::uint16_t saved = control_word();
  for (const std::uint16_t precision : LOWERED) {
    // Clearing both bits of the field first matters, since the default of 64 bits has both set and
    // OR alone would leave it there. The masks and the other controls stay as saved.
    set_control_word(static_cast<std::uint16_t>((saved & ~PRECISION_FIELD) | precision));
    const Outcome outcome = observe(&__ldexpl, c.x, c.exp, c.rounding_mode);
    set_control_word(saved);
    EXPECT_EQ(outcome, c.expected) << "precision field " << precision << " "
                                   << describe_call(c.x, c.exp, c.rounding_mode);
  }
}

// Each finite argument has bits beyond the 53rd, or results that do, so a narrowed step would
// show. 0x8000000000000001 would lose its last bit at either lowered setting. The subnormal
// 0x7fffffffffffffff times 4 shifts left once to reach field 1, and the second doubling only
// raises the field to 2.
INSTANTIATE_TEST_SUITE_P(
    FullSignificands, ScaledUnderLoweredPrecision,
    ::testing::Values(Scaling{"normal_to_normal", pattern(0xbfff, 0x8000000000000001), 3, FE_TONEAREST,
                              exact(pattern(0xc002, 0x8000000000000001))},
                      Scaling{"subnormal_up_to_normal", pattern(0x0000, 0x7fffffffffffffff), 2, FE_UPWARD,
                              exact(pattern(0x0002, 0xfffffffffffffffe))},
                      Scaling{"down_to_a_subnormal", pattern(0x3fff, 0xffffffffffffff00), -16390, FE_DOWNWARD,
                              exact(pattern(0x0000, 0x00ffffffffffffff))},
                      Scaling{"held_at_the_largest", LARGEST, 1, FE_TOWARDZERO, inexact_in_range(LARGEST, OVERFLOWED)},
                      Scaling{"overflow", LARGEST, 1, FE_TONEAREST, range_error(PLUS_INFINITY, OVERFLOWED)}),
    [](const ::testing::TestParamInfo<Scaling>& info) { return std::string(info.param.name); });

}  // namespace
