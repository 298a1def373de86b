// SPDX-License-Identifier: MIT
// Cost of __ldexpl per call against its three floors, for each class of input, as a throughput
// loop (independent calls) and as a latency chain (each call waits for the previous result), in
// both shapes of caller: one that copies x from memory and one that computes x in an x87 register
// and stores it with FSTP m80; and, for the classes that raise a flag, the scaling path with each
// way of raising flags forced, with the integer scaling and with FSCALE outside the normal range.
// Every class also times the FSCALE floor on its own inputs, so that each CPU's report says
// whether its FSCALE is slower outside the normal range. The subject and the floors are timed in
// turn inside every iteration, so the ratios reported as counters compare runs made under the
// same conditions and do not depend on the machine's speed.
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <cfenv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "bench/floors.h"
#include "ldexpl.h"
#include "math/flag_raising_ways.h"
#include "math/forced_ways.h"

namespace {

using ScalingFunction = long double (*)(long double, int) noexcept;

constexpr std::size_t BATCH = 1024;  // calls per timed loop; inputs fit in L1

struct Inputs {
  std::array<long double, BATCH> x{};
  std::array<int, BATCH> exp{};
};

long double from_bits(std::uint16_t sign_and_exponent, std::uint64_t significand) {
  long double x = 0.0L;
  std::memcpy(&x, &significand, sizeof significand);
  std::memcpy(reinterpret_cast<unsigned char*>(&x) + 8, &sign_and_exponent, sizeof sign_and_exponent);
  return x;
}

// `count` is none: it is how many there are, which the benchmark's rows are checked against.
enum class InputClass { normal, special, subnormal, subnormal_argument, underflow, overflow, count };

// Random arguments and powers whose results all fall in one class: the branches a caller's loop
// would see are the ones a program working in that range sees.
Inputs make_inputs(InputClass input_class) {
  std::mt19937_64 random(0x5eed + static_cast<unsigned>(input_class));
  Inputs inputs;
  for (std::size_t i = 0; i < BATCH; ++i) {
    const auto sign = static_cast<std::uint16_t>((random() & 1) << 15);
    const auto biased = static_cast<int>(1 + random() % 0x7ffe);
    const std::uint64_t significand = (std::uint64_t{1} << 63) | random();
    inputs.x[i] = from_bits(static_cast<std::uint16_t>(sign | biased), significand);
    int target = 0;  // biased exponent the exact result would have
    switch (input_class) {
      case InputClass::normal:
        target = static_cast<int>(1 + random() % 0x7ffe);
        break;
      case InputClass::special: {
        static constexpr std::array<std::pair<std::uint16_t, std::uint64_t>, 4> SPECIALS{
            {{0x0000, 0},
             {0x7fff, std::uint64_t{1} << 63},
             {0x7fff, std::uint64_t{3} << 62},
             {0x7fff, 0xc0000000000abcde}}};
        const auto& special = SPECIALS[random() % SPECIALS.size()];  // in random order
        inputs.x[i] = from_bits(static_cast<std::uint16_t>(sign | special.first), special.second);
        target = static_cast<int>(random() % 0x10000) - 0x8000;
        break;
      }
      case InputClass::subnormal:
        target = -static_cast<int>(random() % 62);  // partial underflow: a subnormal result
        break;
      case InputClass::subnormal_argument: {
        // x subnormal, with 1 to 63 significant bits, scaled back into the normal range.
        const auto zeros = static_cast<unsigned>(1 + random() % 63);
        const std::uint64_t subnormal_significand = (random() >> zeros) | 1U;
        const auto sign_and_zero_exponent = sign;
        inputs.x[i] = from_bits(sign_and_zero_exponent, subnormal_significand);
        target = static_cast<int>(1 + random() % 0x7ffe);
        inputs.exp[i] = target - 1 + std::countl_zero(subnormal_significand);
        continue;
      }
      case InputClass::underflow:
        target = -66 - static_cast<int>(random() % 20000);  // total underflow to zero
        break;
      case InputClass::overflow:
        target = 0x7fff + static_cast<int>(random() % 20000);
        break;
      case InputClass::count:
        break;
    }
    inputs.exp[i] = target - biased;
  }
  return inputs;
}

// How x reaches the call. A caller that copies x from memory moves its bytes with integer moves
// (three 4-byte stores on i386, two moves on x86_64); one that computes x has it in an x87
// register and stores it with FSTP m80. Here it loads x with FLD m80 and changes its sign twice
// with FCHS: neither raises an exception for any pattern (FLD m80 converts nothing), so no class's
// argument costs the caller an assist, while the compiler, which cannot see through the
// assembly, must store the register's value into the argument.
enum class Caller { copies, computes };

template <Caller caller>
[[gnu::always_inline]] inline long double argument(const Inputs& inputs, std::size_t i) {
  if constexpr (caller == Caller::copies) {
    return inputs.x[i];
  } else {
    long double x = inputs.x[i];
    __asm__("fchs\n\tfchs" : "+t"(x));
    return x;
  }
}

// Independent calls: the loop is bound by how many calls the machine can overlap.
template <Caller caller>
[[gnu::noinline]] void throughput_loop(ScalingFunction scale, const Inputs& inputs,
                                       std::array<long double, BATCH>& out) {
  for (std::size_t i = 0; i < BATCH; ++i) {
    out[i] = scale(argument<caller>(inputs, i), inputs.exp[i]);
  }
  benchmark::ClobberMemory();
}

// Each call's argument is fetched through an index that depends on the previous result, so no
// call can start before the one before it has finished, for every class of result alike.
template <Caller caller>
[[gnu::noinline]] void latency_chain(ScalingFunction scale, const Inputs& inputs, std::array<long double, BATCH>& out,
                                     std::uint16_t zero_mask) {
  long double result = 0.0L;
  for (std::size_t i = 0; i < BATCH; ++i) {
    std::uint16_t sign_and_exponent = 0;
    std::memcpy(&sign_and_exponent, reinterpret_cast<const unsigned char*>(&result) + 8, sizeof sign_and_exponent);
    const std::size_t index = i + (sign_and_exponent & zero_mask);
    result = scale(argument<caller>(inputs, index), inputs.exp[index]);
  }
  out[0] = result;
  benchmark::ClobberMemory();
}

enum class Shape { throughput, latency };

struct Loop {
  Shape shape;
  Caller caller;
};

double seconds_for(Loop loop, ScalingFunction scale, const Inputs& inputs, std::array<long double, BATCH>& out,
                   std::uint16_t zero_mask) {
  const auto start = std::chrono::steady_clock::now();
  if (loop.shape == Shape::throughput) {
    loop.caller == Caller::copies ? throughput_loop<Caller::copies>(scale, inputs, out)
                                  : throughput_loop<Caller::computes>(scale, inputs, out);
  } else {
    loop.caller == Caller::copies ? latency_chain<Caller::copies>(scale, inputs, out, zero_mask)
                                  : latency_chain<Caller::computes>(scale, inputs, out, zero_mask);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// rounding is the mode the subject and the floors run in: FE_TOWARDZERO turns the overflow class into
// results held at the largest finite value.
void scaling_cost(benchmark::State& state, ScalingFunction subject_function, InputClass input_class, int rounding,
                  Loop loop) {
  const Inputs inputs = make_inputs(input_class);
  std::array<long double, BATCH> out{};
  // Read through volatiles so the compiler can see neither which function is called, nor that
  // the mask is zero.
  const volatile ScalingFunction subject_slot = subject_function;
  const volatile ScalingFunction identity_slot = &identity_floor;
  const volatile ScalingFunction limit_slot = &limit_floor;
  const volatile ScalingFunction fscale_slot = &fscale_floor;
  const volatile std::uint16_t zero_mask_slot = 0;
  const ScalingFunction subject = subject_slot;
  const ScalingFunction identity = identity_slot;
  const ScalingFunction limit = limit_slot;
  const ScalingFunction fscale = fscale_slot;
  const std::uint16_t zero_mask = zero_mask_slot;

  double subject_seconds = 0;
  double identity_seconds = 0;
  double limit_seconds = 0;
  double fscale_seconds = 0;
  const int caller_rounding = std::fegetround();
  std::fesetround(rounding);
  for (auto _ : state) {
    const double subject_time = seconds_for(loop, subject, inputs, out, zero_mask);
    identity_seconds += seconds_for(loop, identity, inputs, out, zero_mask);
    limit_seconds += seconds_for(loop, limit, inputs, out, zero_mask);
    fscale_seconds += seconds_for(loop, fscale, inputs, out, zero_mask);
    subject_seconds += subject_time;
    state.SetIterationTime(subject_time);  // the reported time is per batch of calls
  }
  std::fesetround(caller_rounding);
  const double calls = static_cast<double>(state.iterations()) * BATCH;
  state.counters["subject_ns"] = subject_seconds / calls * 1e9;
  state.counters["identity_ns"] = identity_seconds / calls * 1e9;
  state.counters["limit_ns"] = limit_seconds / calls * 1e9;
  state.counters["fscale_ns"] = fscale_seconds / calls * 1e9;
  state.counters["vs_identity"] = subject_seconds / identity_seconds;
  state.counters["vs_limit"] = subject_seconds / limit_seconds;
  state.counters["vs_fscale"] = subject_seconds / fscale_seconds;
}

struct Named {
  const char* name;
  InputClass input_class;
  int rounding;
};

template <std::size_t rows>
constexpr bool every_class_has_a_row(const std::array<Named, rows>& classes) {
  for (int input_class = 0; input_class < static_cast<int>(InputClass::count); ++input_class) {
    bool found = false;
    for (const Named& named : classes) {
      found = found || named.input_class == static_cast<InputClass>(input_class);
    }
    if (!found) {
      return false;
    }
  }
  return true;
}

void register_benchmarks() {
  static constexpr std::array<Named, 7> CLASSES{{{"normal", InputClass::normal, FE_TONEAREST},
                                                 {"zero_inf_nan", InputClass::special, FE_TONEAREST},
                                                 {"subnormal", InputClass::subnormal, FE_TONEAREST},
                                                 {"subnormal_argument", InputClass::subnormal_argument, FE_TONEAREST},
                                                 {"underflow", InputClass::underflow, FE_TONEAREST},
                                                 {"overflow", InputClass::overflow, FE_TONEAREST},
                                                 {"held_at_largest", InputClass::overflow, FE_TOWARDZERO}}};
  static_assert(every_class_has_a_row(CLASSES), "every InputClass is timed by a row of CLASSES");
  for (const Caller caller : {Caller::copies, Caller::computes}) {
    const char* caller_name = caller == Caller::copies ? "/copied/" : "/computed/";
    for (const Shape shape : {Shape::throughput, Shape::latency}) {
      for (const Named& named : CLASSES) {
        const std::string name =
            std::string(shape == Shape::throughput ? "throughput" : "latency") + caller_name + named.name;
        benchmark::RegisterBenchmark(name.c_str(), scaling_cost, &__ldexpl, named.input_class, named.rounding,
                                     Loop{shape, caller})
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
      }
    }
    // The classes that raise a flag, in the throughput loop, through the scaling path with each
    // way forced, called directly rather than through the entry point: what each way costs on
    // this CPU, to compare with each other (the library takes the one chosen for the CPU).
    for (const Named& named : CLASSES) {
      if (named.input_class == InputClass::normal || named.input_class == InputClass::special ||
          named.input_class == InputClass::subnormal_argument) {
        continue;
      }
      for (std::size_t row = 0; row < flag_raising::WAYS.size(); ++row) {
        if (!flag_raising::cpu_runs(flag_raising::WAYS[row])) {
          continue;
        }
        for (const bool fscale : {false, true}) {
          const std::string name = std::string("ways") + caller_name + named.name + "/" +
                                   std::string(flag_raising::WAYS[row].name) + (fscale ? "+fscale" : "");
          benchmark::RegisterBenchmark(name.c_str(), scaling_cost,
                                       fscale ? forced_ways::FSCALE_SCALERS[row] : forced_ways::SCALERS[row],
                                       named.input_class, named.rounding, Loop{Shape::throughput, caller})
              ->UseManualTime()
              ->Unit(benchmark::kMicrosecond);
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
