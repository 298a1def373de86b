// SPDX-License-Identifier: MIT
// What an observation reports of errno, against a stand-in entry that stores whatever the case
// asks: "unchanged" must mean that the call stored nothing, not merely that it stored no ERANGE.
#include "tools/observation/call_observation.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfenv>
#include <ostream>
#include <string>

namespace {

int errno_to_store = 0;
bool stores_errno = false;

long double stand_in(long double x, int /*exp*/) noexcept {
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

class ReportsErrno : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ReportsErrno, AsTheCallLeftIt) {
  stores_errno = GetParam().stores;
  errno_to_store = GetParam().value;
  const observation::Outcome outcome =
      observation::observe(&stand_in, extended::ExtendedBits::of(1.0L), 1, FE_TONEAREST);
  EXPECT_EQ(observation::errno_text(outcome.errno_after), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Stores, ReportsErrno,
                         ::testing::Values(ErrnoCase{"nothing", false, 0, "unchanged"}, ErrnoCase{"zero", true, 0, "0"},
                                           ErrnoCase{"erange", true, ERANGE, "ERANGE"},
                                           ErrnoCase{"edom", true, EDOM, "EDOM"},
                                           ErrnoCase{"no_error_number", true, -7, "-7"}),
                         [](const ::testing::TestParamInfo<ErrnoCase>& info) { return std::string(info.param.name); });

}  // namespace
