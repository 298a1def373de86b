// SPDX-License-Identifier: MIT
// The floating-point environment and errno per thread: many threads scale at once, each in its own
// rounding mode and on its own inputs, and check every result, errno and flag set against
// outcomes the MPFR model computed beforehand: nothing may leak between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "ldexpl.h"
#include "tests/support/call_outcome.h"
#include "tests/support/entry_points.h"
#include "tests/support/mpfr_model.h"
#include "tests/support/scaling_inputs.h"

namespace {

using namespace testing_support;

constexpr int THREADS = 32;
constexpr std::size_t INPUTS_PER_THREAD = 4096;
constexpr int PASSES = 8;

struct Work {
  std::vector<ScalingInput> inputs;
  std::vector<Outcome> expected;
  int rounding_mode = FE_TONEAREST;
  int wrong = 0;
  int range_errors_seen = 0;
};

TEST(ThreadsInTheirOwnRoundingModes, EachSeesOnlyItsOwnResultsErrnoAndFlags) {
  std::vector<Work> work(THREADS);
  int expected_range_errors = 0;
  for (int t = 0; t < THREADS; ++t) {
    Work& w = work[static_cast<std::size_t>(t)];
    w.inputs = differential_inputs(INPUTS_PER_THREAD, 0x7e57 + static_cast<std::uint64_t>(t));
    w.rounding_mode = ROUNDING_MODES[static_cast<std::size_t>(t) % ROUNDING_MODES.size()].value;
    for (const ScalingInput& input : w.inputs) {  // MPFR runs here, in one thread
      w.expected.push_back(model_ldexpl(input.x, input.exp, w.rounding_mode));
      expected_range_errors += w.expected.back().errno_after == ERANGE ? PASSES : 0;
    }
  }

  std::atomic<bool> start{false};
  std::vector<std::thread> threads;
  threads.reserve(work.size());
  for (Work& w : work) {
    threads.emplace_back([&w, &start] {
      while (!start.load()) {
        std::this_thread::yield();
      }
      for (int pass = 0; pass < PASSES; ++pass) {
        for (std::size_t i = 0; i < w.inputs.size(); ++i) {
          const Entry entry = ENTRY_POINTS[(i + static_cast<std::size_t>(pass)) % ENTRY_POINTS.size()].entry;
          const Outcome actual = observe(entry, w.inputs[i].x, w.inputs[i].exp, w.rounding_mode);
          w.wrong += actual == w.expected[i] ? 0 : 1;
          w.range_errors_seen += actual.errno_after == ERANGE ? 1 : 0;
        }
      }
    });
  }
  start.store(true);
  for (std::thread& thread : threads) {
    thread.join();
  }
  int range_errors_seen = 0;
  for (int t = 0; t < THREADS; ++t) {
    EXPECT_EQ(work[static_cast<std::size_t>(t)].wrong, 0)
        << "thread " << t << " in mode " << rounding_mode_name(work[static_cast<std::size_t>(t)].rounding_mode);
    range_errors_seen += work[static_cast<std::size_t>(t)].range_errors_seen;
  }
  EXPECT_EQ(range_errors_seen, expected_range_errors);
  EXPECT_GT(expected_range_errors, 0);
}

}  // namespace
