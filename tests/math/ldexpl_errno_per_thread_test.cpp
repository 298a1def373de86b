// SPDX-License-Identifier: MIT
// errno is per thread: threads scaling at once each see only their own range errors, and each
// gets its own results back.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "ldexpl.h"
#include "tests/support/call_outcome.h"

namespace {

using testing_support::ERRNO_SENTINEL;

constexpr int THREADS = 16;
constexpr int ROUNDS = 20000;

// Thread t overflows on the rounds where (round + t) % 3 == 0 and scales exactly otherwise, so
// neighbours interleave errors and successes. Returns how many rounds went wrong.
int scale_and_check(int thread, std::atomic<bool>& start) {
  while (!start.load()) {
    std::this_thread::yield();
  }
  int wrong = 0;
  const long double base = 1.0L + thread;
  for (int round = 0; round < ROUNDS; ++round) {
    const bool overflow = (round + thread) % 3 == 0;
    const int power = round % 60;
    errno = ERRNO_SENTINEL;
    const long double result = __ldexpl(base, overflow ? 20000 : power);
    const int seen = errno;
    const long double expected = overflow ? __builtin_infl() : base * static_cast<long double>(1ULL << power);
    if (seen != (overflow ? ERANGE : ERRNO_SENTINEL) || result != expected) {
      ++wrong;
    }
  }
  return wrong;
}

TEST(ConcurrentCallers, SeeOnlyTheirOwnErrnoAndResults) {
  std::atomic<bool> start{false};
  std::vector<int> wrong(THREADS, 0);
  std::vector<std::thread> threads;
  threads.reserve(THREADS);
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t, &start, &wrong] { wrong[static_cast<std::size_t>(t)] = scale_and_check(t, start); });
  }
  start.store(true);
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < THREADS; ++t) {
    EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << "thread " << t;
  }
}

}  // namespace
