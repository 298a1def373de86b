// SPDX-License-Identifier: MIT
// libFuzzer target: any 80-bit pattern, any int power and any rounding mode, through both entry
// points, checked against the MPFR model of the differential tests (bits, errno, five flags).
// Input layout: bytes 0-9 the pattern (significand little-endian, then sign and exponent),
// bytes 10-13 the power (little-endian), byte 14 the rounding mode; missing bytes read as zero.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ldexpl.h"
#include "tests/support/call_outcome.h"
#include "tests/support/entry_points.h"
#include "tests/support/mpfr_model.h"

namespace {

using namespace testing_support;

struct FuzzInput {
  ExtendedBits x{0, 0};
  int exp = 0;
  int rounding_mode = FE_TONEAREST;
};

FuzzInput decode(const std::uint8_t* data, std::size_t size) {
  std::uint8_t bytes[15] = {};
  std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
  std::uint64_t significand = 0;
  std::uint16_t sign_and_exponent = 0;
  std::uint32_t power = 0;
  for (int i = 7; i >= 0; --i) {
    significand = significand << 8 | bytes[i];
  }
  sign_and_exponent = static_cast<std::uint16_t>(bytes[8] | bytes[9] << 8);
  for (int i = 13; i >= 10; --i) {
    power = power << 8 | bytes[i];
  }
  FuzzInput input;
  input.x = {sign_and_exponent, significand};
  input.exp = static_cast<int>(power);
  input.rounding_mode = ROUNDING_MODES[bytes[14] % ROUNDING_MODES.size()].value;
  return input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FuzzInput input = decode(data, size);
  const Outcome expected = model_ldexpl(input.x, input.exp, input.rounding_mode);
  for (const NamedEntry& named : ENTRY_POINTS) {
    const Outcome actual = observe(named.entry, input.x, input.exp, input.rounding_mode);
    if (actual != expected) {
      std::fprintf(stderr, "ldexpl_fuzz: %s %s\n  got      %s\n  expected %s\n", named.name,
                   describe_call(input.x, input.exp, input.rounding_mode).c_str(), describe_outcome(actual).c_str(),
                   describe_outcome(expected).c_str());
      std::abort();
    }
  }
  return 0;
}
