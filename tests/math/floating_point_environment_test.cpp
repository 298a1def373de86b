// SPDX-License-Identifier: MIT
// Each way the scaling path raises flags (math/flag_raising_ways.h), forced: the flags <fenv.h>
// then reports, added to those raised before, with no trap whatever MXCSR's masks are; the choice
// between them for each CPU; and the control word the rounding mode and the masks are read from.
#include "math/floating_point_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "extended/scale.h"
#include "ldexpl.h"
#include "math/flag_raising_choice.h"
#include "math/flag_raising_ways.h"
#include "math/forced_ways.h"
#include "tests/support/call_outcome.h"
#include "tests/support/caller_states.h"

namespace flag_raising {
namespace {
void PrintTo(const WayRow& row, std::ostream* out) { *out << row.name; }
}  // namespace
}  // namespace flag_raising

namespace {

using flag_raising::Way;
using testing_support::flag_names;

constexpr unsigned UNDERFLOW_INEXACT = extended::UNDERFLOW_FLAG | extended::INEXACT_FLAG;
constexpr unsigned OVERFLOW_INEXACT = extended::OVERFLOW_FLAG | extended::INEXACT_FLAG;
constexpr unsigned RAISED_TOGETHER[] = {UNDERFLOW_INEXACT, OVERFLOW_INEXACT, extended::INEXACT_FLAG};

using flag_raising::WayRow;

class RaisingFlags : public ::testing::TestWithParam<WayRow> {
 protected:
  void SetUp() override {
    if (!flag_raising::cpu_runs(GetParam())) {
      GTEST_SKIP() << "this CPU lacks the instructions";
    }
    std::feclearexcept(FE_ALL_EXCEPT);
  }
  void TearDown() override { testing_support::restore_default_floating_point_state(); }
};

TEST_P(RaisingFlags, SetsExactlyTheFlagsAskedForAsFetestexceptSeesThem) {
  for (const unsigned flags : RAISED_TOGETHER) {
    std::feclearexcept(FE_ALL_EXCEPT);
    GetParam().raise(flags);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), static_cast<int>(flags)) << flag_names(static_cast<int>(flags));
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0) << "feclearexcept clears them again";
  }
}

// Flags are sticky: those raised before stay, and the asked-for ones are added even when some
// other flag, or a part of the asked-for ones, is raised already.
TEST_P(RaisingFlags, AddsToTheFlagsRaisedBefore) {
  for (const int before :
       {FE_INEXACT, FE_UNDERFLOW, FE_OVERFLOW, FE_INVALID, FE_DIVBYZERO, FE_INVALID | FE_DIVBYZERO | FE_INEXACT}) {
    for (const unsigned flags : RAISED_TOGETHER) {
      std::feclearexcept(FE_ALL_EXCEPT);
      std::feraiseexcept(before);
      GetParam().raise(flags);
      EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), before | static_cast<int>(flags))
          << flag_names(before) << " raised before, then " << flag_names(static_cast<int>(flags));
    }
  }
}

TEST_P(RaisingFlags, LeavesTheRoundingModeAndTheMasksAlone) {
  std::fesetround(FE_UPWARD);
  const std::uint16_t before = environment::x87_control_word();
  const bool sse = testing_support::cpu_has_sse();
  const std::uint32_t mxcsr_masks_before = sse ? testing_support::mxcsr() & testing_support::MXCSR_CONTROL : 0;
  GetParam().raise(UNDERFLOW_INEXACT);
  EXPECT_EQ(environment::x87_control_word(), before);
  EXPECT_EQ(sse ? testing_support::mxcsr() & testing_support::MXCSR_CONTROL : 0, mxcsr_masks_before);
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
}

// A program may unmask SSE exceptions in MXCSR alone, for its own double arithmetic; the x87's
// own scaling takes no trap then, and neither may raising its flags.
TEST_P(RaisingFlags, TakesNoTrapWithOnlyMxcsrExceptionsUnmasked) {
  if (!testing_support::cpu_has_sse()) {
    GTEST_SKIP() << "this CPU has no MXCSR";
  }
  for (const testing_support::Exceptions& unmasked : testing_support::EACH_EXCEPTION_AND_ALL) {
    for (const unsigned flags : RAISED_TOGETHER) {
      std::feclearexcept(FE_ALL_EXCEPT);
      const testing_support::TrapOutcome outcome =
          testing_support::run_with_mxcsr_unmasked(unmasked.bits, [&] { GetParam().raise(flags); });
      EXPECT_FALSE(outcome.trapped) << unmasked.name << " unmasked in MXCSR, raising "
                                    << flag_names(static_cast<int>(flags));
      EXPECT_EQ(outcome.flags, static_cast<int>(flags)) << unmasked.name << " unmasked in MXCSR";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWay, RaisingFlags, ::testing::ValuesIn(flag_raising::WAYS),
                         [](const ::testing::TestParamInfo<WayRow>& info) { return std::string(info.param.name); });

TEST(ControlWord, GivesTheRoundingDirectionOfBitsTenAndEleven) {
  EXPECT_EQ(environment::rounding_of_control_word(0x037f), extended::Rounding::to_nearest);
  EXPECT_EQ(environment::rounding_of_control_word(0x077f), extended::Rounding::downward);
  EXPECT_EQ(environment::rounding_of_control_word(0x0b7f), extended::Rounding::upward);
  EXPECT_EQ(environment::rounding_of_control_word(0x0f7f), extended::Rounding::toward_zero);
}

TEST(ControlWord, CarriesTheRoundingModeOfFesetround) {
  for (const testing_support::RoundingMode& mode : testing_support::ROUNDING_MODES) {
    std::fesetround(mode.value);
    const extended::Rounding rounding = environment::rounding_of_control_word(environment::x87_control_word());
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(rounding, testing_support::rounding_of(mode.value)) << mode.name;
  }
}

std::string way_name(Way way) { return std::string(flag_raising::row_of(way).name); }

flag_raising::CpuidWords cpu(const char (&vendor)[13], unsigned max_leaf, unsigned features_edx,
                             unsigned signature_eax = 0) {
  return {max_leaf,
          flag_raising::four_characters(vendor),
          flag_raising::four_characters(vendor + 4),
          flag_raising::four_characters(vendor + 8),
          features_edx,
          signature_eax};
}

// The decision on the words CPUID gives: the vendor string, the highest leaf, EDX bit 25 (SSE).
TEST(WayChoice, FollowsTheVendorAndTheSseBit) {
  constexpr unsigned SSE = 1U << 25;
  constexpr unsigned SSE2 = 1U << 26;
  constexpr unsigned OTHER_FEATURES = 0x0f8bfbffU & ~(SSE | SSE2);
  struct Case {
    const char* name;
    flag_raising::CpuidWords words;
    Way expected;
  };
  const Case cases[] = {
      {"intel_with_sse2", cpu("GenuineIntel", 0x16, OTHER_FEATURES | SSE | SSE2), Way::in_mxcsr},
      {"intel_with_sse_only", cpu("GenuineIntel", 2, OTHER_FEATURES | SSE), Way::in_mxcsr},
      {"intel_without_sse", cpu("GenuineIntel", 2, OTHER_FEATURES), Way::in_x87_status_word},
      {"sse2_but_not_sse_bit", cpu("GenuineIntel", 2, OTHER_FEATURES | SSE2), Way::in_x87_status_word},
      {"no_leaf_1", cpu("GenuineIntel", 0, OTHER_FEATURES | SSE | SSE2), Way::in_x87_status_word},
      {"amd_with_sse2", cpu("AuthenticAMD", 0x10, OTHER_FEATURES | SSE | SSE2), Way::by_x87_arithmetic},
      {"amd_with_sse_only", cpu("AuthenticAMD", 1, OTHER_FEATURES | SSE), Way::by_x87_arithmetic},
      {"amd_without_sse", cpu("AuthenticAMD", 1, OTHER_FEATURES), Way::by_x87_arithmetic},
      {"hygon", cpu("HygonGenuine", 0xd, OTHER_FEATURES | SSE | SSE2), Way::by_x87_arithmetic},
      {"another_vendor_with_sse", cpu("CentaurHauls", 1, OTHER_FEATURES | SSE), Way::in_mxcsr},
      {"a_near_miss_of_amd", cpu("AuthenticAMd", 1, OTHER_FEATURES | SSE), Way::in_mxcsr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(way_name(flag_raising::way_for(c.words)), way_name(c.expected)) << c.name;
  }
}

// The decision on the vendor string and leaf 1's signature: AMD's families 25 and 26 alone, the
// family read from the base and extended fields (all eight bits of the extended one, added only to
// a base of 15). Hygon's CPUs, whose signatures follow AMD's, are not AMD's.
struct FscaleCase {
  const char* name;
  flag_raising::CpuidWords words;
  bool expected;
};
const FscaleCase FSCALE_CASES[] = {
    {"amd_family_25_zen_3", cpu("AuthenticAMD", 0x10, 0, 0x00a00f11), true},
    {"amd_family_25_zen_4_assumed_as_zen_3", cpu("AuthenticAMD", 0x10, 0, 0x00a10f11), true},
    {"amd_family_26_zen_5", cpu("AuthenticAMD", 0x10, 0, 0x00b00f21), true},
    {"amd_family_23_zen_2_not_measured", cpu("AuthenticAMD", 0x10, 0, 0x00830f10), false},
    {"amd_family_27_not_measured", cpu("AuthenticAMD", 0x10, 0, 0x00c00f00), false},
    {"amd_family_41_not_25", cpu("AuthenticAMD", 0x10, 0, 0x01a00f11), false},
    {"amd_family_42_not_26", cpu("AuthenticAMD", 0x10, 0, 0x01b00f21), false},
    {"amd_family_270", cpu("AuthenticAMD", 0x10, 0, 0x0ff00f00), false},
    {"amd_base_family_10_is_not_25", cpu("AuthenticAMD", 0x10, 0, 0x00a00a11), false},
    {"amd_base_family_10_with_extended_15_is_not_25", cpu("AuthenticAMD", 0x10, 0, 0x00f00a11), false},
    {"amd_base_family_11_with_extended_15_is_not_26", cpu("AuthenticAMD", 0x10, 0, 0x00f00b21), false},
    {"amd_base_family_11_with_extended_11_is_not_26", cpu("AuthenticAMD", 0x10, 0, 0x00b00a21), false},
    {"amd_base_family_14", cpu("AuthenticAMD", 0x10, 0, 0x00a00e11), false},
    {"amd_family_25_without_leaf_1", cpu("AuthenticAMD", 0, 0, 0x00a00f11), false},
    {"hygon_family_24", cpu("HygonGenuine", 0xd, 0, 0x00900f01), false},
    {"hygon_with_amds_family_25", cpu("HygonGenuine", 0xd, 0, 0x00a00f11), false},
    {"hygon_with_amds_family_26", cpu("HygonGenuine", 0xd, 0, 0x00b00f21), false},
    {"intel_family_6", cpu("GenuineIntel", 0x20, 0, 0x000806f8), false},
    {"intel_with_amds_signature", cpu("GenuineIntel", 0x20, 0, 0x00a00f11), false},
};

TEST(FscaleChoice, FollowsTheVendorAndTheFamily) {
  for (const FscaleCase& c : FSCALE_CASES) {
    EXPECT_EQ(flag_raising::fscale_scales_outside_the_normal_range(c.words), c.expected) << c.name;
  }
}

#if defined(__x86_64__)
// The IFUNC resolver's choice, written in assembly, against the two decisions above over every
// combination of vendors (with a near miss in each of the three words), highest leaves, SSE bits
// and the signatures of the table above.
TEST(ResolversChoice, AgreesWithTheDecisionsForEveryCombination) {
  constexpr unsigned SSE = 1U << 25;
  constexpr unsigned SSE2 = 1U << 26;
  const char* const vendors[] = {"GenuineIntel", "AuthenticAMD", "HygonGenuine", "CentaurHauls", "AutXenticAMD",
                                 "AuthXnticAMD", "AuthenticAMX", "HygXnGenuine", "HygonXenuine", "HygonGenuinX"};
  const unsigned max_leaves[] = {0, 1, 0x10};
  const unsigned features[] = {0, SSE, SSE | SSE2, SSE2};
  std::vector<unsigned> signatures{0};
  for (const FscaleCase& c : FSCALE_CASES) {
    signatures.push_back(c.words.signature_eax);
  }
  for (const char* vendor : vendors) {
    char name[13] = {};
    std::copy_n(vendor, 12, name);
    for (const unsigned max_leaf : max_leaves) {
      for (const unsigned feature : features) {
        for (const unsigned signature : signatures) {
          const flag_raising::CpuidWords words = cpu(name, max_leaf, feature, signature);
          const unsigned expected = 2 * static_cast<unsigned>(flag_raising::way_for(words)) +
                                    (flag_raising::fscale_scales_outside_the_normal_range(words) ? 1 : 0);
          EXPECT_EQ(ldexpl_forced_ways_resolvers_choice(&words), expected)
              << vendor << " leaf " << max_leaf << " features " << std::hex << feature << " signature " << signature;
        }
      }
    }
  }
}
#endif

// The words the decisions read of this CPU, against what the kernel says of it, read
// independently of CPUID: the vendor, SSE, SSE2 and the family. The decisions on given words are
// the tables' above. Under an emulated CPU /proc/cpuinfo describes the host: there
// LDEXPL_EXPECTED_WAY (a row's name) and LDEXPL_EXPECTED_FSCALE ("1" or "0") give the choices
// that CPU must get.
TEST(ThisCpu, GetsTheChoicesItsCpuidWordsCallFor) {
  const flag_raising::CpuidWords words = flag_raising::read_cpuid_words();
  const char* expected_way = std::getenv("LDEXPL_EXPECTED_WAY");
  const char* expected_fscale = std::getenv("LDEXPL_EXPECTED_FSCALE");
  if (expected_way != nullptr || expected_fscale != nullptr) {
    ASSERT_TRUE(expected_way != nullptr && expected_fscale != nullptr) << "both choices are expected, or neither";
    EXPECT_EQ(way_name(flag_raising::way_for(words)), expected_way);
    EXPECT_EQ(flag_raising::fscale_scales_outside_the_normal_range(words), std::string(expected_fscale) == "1");
    return;
  }
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  std::string vendor;
  std::string family;
  std::string flags;
  while (std::getline(cpuinfo, line) && line.rfind("power management", 0) != 0) {
    const std::string value = line.substr(line.find(':') + 2);
    if (line.rfind("vendor_id", 0) == 0) {
      vendor = value;
    } else if (line.rfind("cpu family", 0) == 0) {
      family = value;
    } else if (line.rfind("flags", 0) == 0) {
      flags = " " + value + " ";
    }
  }
  ASSERT_FALSE(vendor.empty()) << "/proc/cpuinfo names no vendor";
  char words_vendor[13] = {};
  for (const auto& [word, offset] : {std::pair{words.vendor_ebx, 0}, {words.vendor_edx, 4}, {words.vendor_ecx, 8}}) {
    for (int byte = 0; byte < 4; ++byte) {
      words_vendor[offset + byte] = static_cast<char>((word >> (8 * byte)) & 0xffU);
    }
  }
  EXPECT_EQ(std::string(words_vendor), vendor);
  EXPECT_EQ(flag_raising::cpu_has_sse(words), flags.find(" sse ") != std::string::npos);
  EXPECT_EQ(flag_raising::cpu_has_sse2(words), flags.find(" sse2 ") != std::string::npos);
  EXPECT_EQ(std::to_string(flag_raising::family(words)), family);
}

// The library's own choice, seen from outside, whether an IFUNC made it at load time or the first
// call that raised a flag made it: the flags land in MXCSR exactly when the way chosen for this
// CPU is MXCSR's, in the x87 status word otherwise.
TEST(WayChoice, TheLibraryRaisesWhereTheChosenWayDoes) {
  const bool in_mxcsr = flag_raising::way_for(flag_raising::read_cpuid_words()) == Way::in_mxcsr;
  const long double tiny_inexact = testing_support::pattern(0x3fff, 0xc000000000000001).value();
  std::feclearexcept(FE_ALL_EXCEPT);
  volatile long double result = __ldexpl(tiny_inexact, -16383);
  static_cast<void>(result);
  std::uint16_t x87_status = 0;
  __asm__ volatile("fnstsw %0" : "=m"(x87_status));
  const std::uint32_t mxcsr = testing_support::cpu_has_sse() ? testing_support::mxcsr() : 0;
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), static_cast<int>(UNDERFLOW_INEXACT));
  EXPECT_EQ(mxcsr & extended::ALL_FLAGS, in_mxcsr ? UNDERFLOW_INEXACT : 0U);
  EXPECT_EQ(x87_status & extended::ALL_FLAGS, in_mxcsr ? 0U : UNDERFLOW_INEXACT);
  std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
