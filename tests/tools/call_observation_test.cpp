// SPDX-License-Identifier: MIT
// What the tool reports of errno, against a stand-in ldexpl that stores whatever the case asks:
// "unchanged" must mean that the call stored nothing, not merely that it stored no ERANGE.
#include "tools/ldexpl/probe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfenv>

#include "ldexpl.h"

namespace {

int errno_to_store = 0;
bool stores_errno = false;

}  // namespace

// Defined in the test program, so it takes the place of the library's for every call made here.
extern "C" long double ldexpl(long double x, int /*exp*/) noexcept {
  if (stores_errno) {
    errno = errno_to_store;
  }
  return x;
}

struct ErrnoCase {
  const char* name;
  bool stores;  // whether the stand-in stores value into errno
  int value;
  const char* shown;
  friend void PrintTo(const ErrnoCase& errno_case, std::ostream* out) { *out << errno_case.name; }
};

namespace {

class ReportsErrno : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ReportsErrno, AsTheCallLeftIt) {
  stores_errno = GetParam().stores;
  errno_to_store = GetParam().value;
  const ldexpl_tool::Observation observation =
      ldexpl_tool::observe(extended::ExtendedBits::of(1.0L), 1, ldexpl_tool::ROUNDING_MODES.front());
  EXPECT_EQ(ldexpl_tool::errno_text(observation.errno_after), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Stores, ReportsErrno,
                         ::testing::Values(ErrnoCase{"nothing", false, 0, "unchanged"}, ErrnoCase{"zero", true, 0, "0"},
                                           ErrnoCase{"erange", true, ERANGE, "ERANGE"},
                                           ErrnoCase{"edom", true, EDOM, "EDOM"},
                                           ErrnoCase{"no_error_number", true, -7, "-7"}),
                         [](const ::testing::TestParamInfo<ErrnoCase>& info) { return std::string(info.param.name); });

}  // namespace
