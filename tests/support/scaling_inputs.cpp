// SPDX-License-Identifier: MIT
// Generator of differential-test inputs; see scaling_inputs.h.
#include "tests/support/scaling_inputs.h"

#include <climits>
#include <random>

namespace testing_support {
namespace {

constexpr std::uint64_t INTEGER_BIT = std::uint64_t{1} << 63;

class InputGenerator {
 public:
  explicit InputGenerator(std::uint64_t seed) : random_(seed) {}

  ScalingInput next() {
    const ExtendedBits x = argument();
    return {x, power_for(x)};
  }

 private:
  std::uint64_t bits() { return random_(); }
  std::uint64_t below(std::uint64_t bound) { return bits() % bound; }

  // Significands that exercise the rounding decisions: random ones, the extremes, and patterns
  // exactly at or next to half of a unit for some shift.
  std::uint64_t rounding_significand() {
    switch (below(6)) {
      case 0:
        return ~std::uint64_t{0};
      case 1:
        return INTEGER_BIT | below(4);
      case 2: {
        const unsigned shift = 1 + static_cast<unsigned>(below(63));
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        const std::uint64_t kept = bits() & ~((half << 1) - 1);
        const std::uint64_t nudge = below(3);  // below, at, or above half-way
        return INTEGER_BIT | kept | (half - 1 + nudge);
      }
      default:
        return INTEGER_BIT | bits();
    }
  }

  ExtendedBits argument() {
    const std::uint16_t sign = (bits() & 1) != 0 ? 0x8000 : 0;
    const std::uint64_t kind = below(100);
    if (kind < 4) {
      // Infinities, NaNs, zeros and the encodings the x87 rejects; they must come back as received.
      const std::uint16_t biased =
          below(2) == 0 ? 0x7fff : (below(2) == 0 ? 0 : static_cast<std::uint16_t>(below(0x7fff)));
      const unsigned shift = static_cast<unsigned>(below(64));  // sequenced: same inputs under every compiler
      std::uint64_t special = bits() >> shift;
      if (below(4) == 0) {
        special &= ~INTEGER_BIT;  // unnormals, pseudo-zeros, pseudo-infinities, pseudo-NaNs
      }
      if (below(8) == 0) {
        special = biased == 0 ? 0 : INTEGER_BIT;  // zeros and infinities
      }
      return {static_cast<std::uint16_t>(sign | biased), special};
    }
    if (kind < 14) {
      // Subnormals (any number of leading zeros) and pseudo-denormals.
      return {sign, significand_of_width(1 + static_cast<unsigned>(below(64)))};
    }
    const auto biased = static_cast<std::uint16_t>(1 + below(0x7ffe));
    return {static_cast<std::uint16_t>(sign | biased), rounding_significand()};
  }

  std::uint64_t significand_of_width(unsigned width) {
    const std::uint64_t top = std::uint64_t{1} << (width - 1);
    return top | (bits() & (top - 1));  // width 64 sets the integer bit: a pseudo-denormal
  }

  // The biased exponent the argument would have if it were normalised (below 1 for subnormals).
  static int normalised_exponent(ExtendedBits x) {
    const int biased = x.sign_and_exponent() & 0x7fff;
    if (biased != 0) {
      return biased;
    }
    int leading_zeros = 0;
    for (std::uint64_t s = x.significand(); s != 0 && (s & INTEGER_BIT) == 0; s <<= 1) {
      ++leading_zeros;
    }
    return 1 - leading_zeros;
  }

  int power_for(ExtendedBits x) {
    const std::uint64_t kind = below(100);
    if (kind < 5) {
      static constexpr int EXTREMES[] = {INT_MIN, INT_MAX, INT_MIN + 1, INT_MAX - 1, 0,     1,     -1,
                                         32766,   -32766,  32767,       -32767,      65536, -65536};
      return EXTREMES[below(sizeof EXTREMES / sizeof EXTREMES[0])];
    }
    if (kind < 15) {
      return static_cast<int>(static_cast<std::uint32_t>(bits()));  // anywhere in int
    }
    if (kind < 25) {
      return static_cast<int>(below(129)) - 64;
    }
    // Aim the result at a biased exponent from below the smallest subnormal to above the largest
    // finite value, weighted towards the subnormal range and the two boundaries.
    int target = 0;
    switch (below(4)) {
      case 0:
        target = 1 - static_cast<int>(below(70));  // subnormal, from shift 0 to total underflow
        break;
      case 1:
        target = 0x7ffe - 2 + static_cast<int>(below(5));  // around the overflow boundary
        break;
      default:
        target = static_cast<int>(below(0x7fff + 4)) - 70;
        break;
    }
    return target - normalised_exponent(x);
  }

  std::mt19937_64 random_;
};

}  // namespace

std::vector<ScalingInput> differential_inputs(std::size_t count, std::uint64_t seed) {
  InputGenerator generator(seed);
  std::vector<ScalingInput> inputs;
  inputs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    inputs.push_back(generator.next());
  }
  return inputs;
}

}  // namespace testing_support
