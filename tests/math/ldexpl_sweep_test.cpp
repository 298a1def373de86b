// SPDX-License-Identifier: MIT
// Full-range sweep: every biased exponent and both signs, with significands at and beside each
// rounding decision, scaled by powers that land the result in each regime (normal and its two
// boundaries, every subnormal shift from 1 to 66, total underflow, overflow, the int extremes),
// in one rounding mode per test, against the MPFR model. A digest of every outcome is written
// beside the test, so that runs on different targets can be compared bit for bit. Every finite,
// non-zero argument is also scaled by the scaling path with this CPU's way of raising flags forced
// with each scaling, the integer one and FSCALE outside the normal range, whichever the CPU takes.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ldexpl.h"
#include "math/flag_raising_choice.h"
#include "math/forced_ways.h"
#include "tests/support/call_outcome.h"
#include "tests/support/mpfr_model.h"

namespace {

using namespace testing_support;

constexpr std::uint64_t INTEGER_BIT = std::uint64_t{1} << 63;
constexpr std::uint64_t ALL_ONES = ~std::uint64_t{0};

// Where the result should land, as the biased exponent it would have if it were normalised:
// 1 - shift for a subnormal result that loses `shift` bits. The int extremes are powers.
struct Landing {
  std::int64_t target = 0;
  int power_override = 0;  // INT_MIN or INT_MAX instead of a target, when non-zero
  int shift = 0;           // subnormal shift, 0 for the other regimes
};

std::vector<Landing> landings() {
  std::vector<Landing> all;
  for (const std::int64_t normal : {1, 2, 0x3fff, 0x7ffd, 0x7ffe}) {
    all.push_back({normal});
  }
  for (int shift = 1; shift <= 66; ++shift) {
    all.push_back({1 - shift, 0, shift});
  }
  for (const std::int64_t zero : {-66, -67, -1000}) {
    all.push_back({zero});
  }
  for (const std::int64_t overflow : {0x7fff, 0x8000, 0x9000}) {
    all.push_back({overflow});
  }
  all.push_back({0, INT_MIN});
  all.push_back({0, INT_MAX});
  return all;
}

// The exponent the argument would have if normalised (below 1 for subnormals).
int normalised_exponent(std::uint32_t biased, std::uint64_t significand) {
  if (biased != 0) {
    return static_cast<int>(biased);
  }
  int exponent = 1;
  for (std::uint64_t s = significand; s != 0 && (s & INTEGER_BIT) == 0; s <<= 1) {
    --exponent;
  }
  return exponent;
}

// Significands around the rounding decision of a shift: exactly half of the last kept unit, one
// below and one above it; and the extremes. Random bits above the decision, from `random`.
// cppcheck-suppress constParameter ; the generator advances with every call
std::vector<std::uint64_t> significands_for(int shift, std::mt19937_64& random) {
  const std::uint64_t noise = random() | INTEGER_BIT;
  if (shift == 0 || shift > 64) {
    return {ALL_ONES, INTEGER_BIT, noise};
  }
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  const std::uint64_t above = shift == 64 ? 0 : noise & ~((half << 1) - 1);
  const std::uint64_t at_half = INTEGER_BIT | above | half;
  const std::uint64_t beside = (random() & 1) != 0 ? at_half + 1 : at_half - 1;
  return {at_half, beside, (random() & 1) != 0 ? ALL_ONES : noise};
}

class Digest {
 public:
  void add(const Outcome& outcome) {
    mix(outcome.result.significand());
    mix(outcome.result.sign_and_exponent());
    mix(static_cast<std::uint64_t>(outcome.errno_after == ERANGE));
    mix(static_cast<std::uint64_t>(outcome.flags));
  }
  [[nodiscard]] std::uint64_t value() const { return state_; }

 private:
  void mix(std::uint64_t word) {  // FNV-1a, a byte at a time
    for (int byte = 0; byte < 8; ++byte) {
      state_ = (state_ ^ ((word >> (8 * byte)) & 0xff)) * 0x100000001b3;
    }
  }
  std::uint64_t state_ = 0xcbf29ce484222325;
};

class FullRangeSweep : public ::testing::TestWithParam<RoundingMode> {};

TEST_P(FullRangeSweep, EveryExponentAndSignMatchesTheModel) {
  const int mode = GetParam().value;
  const std::vector<Landing> all_landings = landings();
  std::mt19937_64 random(0x5113ed);
  Digest digest;
  std::uint64_t calls = 0;
  int mismatches = 0;
  const auto row = static_cast<std::size_t>(flag_raising::way_for(flag_raising::read_cpuid_words()));
  const NamedEntry forced[] = {{"integer_scaling", forced_ways::SCALERS[row]},
                               {"fscale_outside_the_normal_range", forced_ways::FSCALE_SCALERS[row]}};
  const auto check = [&](ExtendedBits x, int exp) {
    const Outcome actual = observe(&__ldexpl, x, exp, mode);
    const Outcome expected = model_ldexpl(x, exp, mode);
    digest.add(actual);
    ++calls;
    if (actual != expected && ++mismatches <= 10) {
      ADD_FAILURE() << describe_call(x, exp, mode) << "\n  got      " << actual << "\n  expected " << expected;
    }
    if (x.is_finite() && !x.is_zero()) {
      for (const NamedEntry& named : forced) {
        const Outcome scaled = observe(named.entry, x, exp, mode);
        if (scaled != expected && ++mismatches <= 10) {
          ADD_FAILURE() << named.name << " " << describe_call(x, exp, mode) << "\n  got      " << scaled
                        << "\n  expected " << expected;
        }
      }
    }
  };

  for (const std::uint16_t sign : {std::uint16_t{0}, std::uint16_t{0x8000}}) {
    for (std::uint32_t biased = 0; biased <= 0x7fff; ++biased) {
      const auto sign_and_exponent = static_cast<std::uint16_t>(sign | biased);
      for (const Landing& landing : all_landings) {
        for (std::uint64_t significand : significands_for(landing.shift, random)) {
          if (biased == 0) {
            // Subnormals: the same patterns with a varying number of leading zeros (none gives a
            // pseudo-denormal).
            significand >>= random() % 64;
          }
          const std::int64_t power = landing.power_override != 0
                                         ? landing.power_override
                                         : landing.target - normalised_exponent(biased, significand);
          check({sign_and_exponent, significand}, static_cast<int>(power));
        }
      }
      // An unnormal (or pseudo-zero, pseudo-infinity, pseudo-NaN) of this exponent comes back as is.
      // (Two statements: the generator must advance in the same order under every compiler.)
      const std::uint64_t unnormal = random() & ~INTEGER_BIT;
      check({sign_and_exponent, unnormal}, static_cast<int>(random()));
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << calls << " calls";

  const std::string mode_name = test_name(GetParam());
  const std::string path = std::string(LDEXPL_SWEEP_DIGEST_DIR) + "/sweep-digest-" + mode_name + ".txt";
  if (std::FILE* file = std::fopen(path.c_str(), "w")) {
    std::fprintf(file, "%s %016llx %llu\n", mode_name.c_str(), static_cast<unsigned long long>(digest.value()),
                 static_cast<unsigned long long>(calls));
    std::fclose(file);
  }
  std::printf("sweep %s: %llu calls, digest %016llx\n", mode_name.c_str(), static_cast<unsigned long long>(calls),
              static_cast<unsigned long long>(digest.value()));
}

INSTANTIATE_TEST_SUITE_P(EveryRoundingMode, FullRangeSweep, ::testing::ValuesIn(ROUNDING_MODES),
                         [](const ::testing::TestParamInfo<RoundingMode>& info) { return test_name(info.param); });

}  // namespace
