// Cost of __ldexpl per call against its two floors, for each class of input, as a throughput
// loop (independent calls) and as a latency chain (each call waits for the previous result).
// The three functions are timed in turn inside every iteration, so the ratios reported as
// counters compare runs made under the same conditions and do not depend on the machine's speed.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>

#include "bench/floors.h"
#include "ldexpl.h"

namespace {

using Scaler = long double (*)(long double, int) noexcept;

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

enum class InputClass { normal, special, subnormal, underflow, overflow };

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
        const auto& special = SPECIALS[i % SPECIALS.size()];
        inputs.x[i] = from_bits(static_cast<std::uint16_t>(sign | special.first), special.second);
        target = static_cast<int>(random() % 0x10000) - 0x8000;
        break;
      }
      case InputClass::subnormal:
        target = -static_cast<int>(random() % 62);  // partial underflow: a subnormal result
        break;
      case InputClass::underflow:
        target = -66 - static_cast<int>(random() % 20000);  // total underflow to zero
        break;
      case InputClass::overflow:
        target = 0x7fff + static_cast<int>(random() % 20000);
        break;
    }
    inputs.exp[i] = target - biased;
  }
  return inputs;
}

// Independent calls: the loop is bound by how many calls the machine can overlap.
[[gnu::noinline]] void throughput_loop(Scaler scale, const Inputs& inputs, std::array<long double, BATCH>& out) {
  for (std::size_t i = 0; i < BATCH; ++i) {
    out[i] = scale(inputs.x[i], inputs.exp[i]);
  }
  benchmark::ClobberMemory();
}

// Each call's argument is fetched through an index that depends on the previous result, so no
// call can start before the one before it has finished, for every class of result alike.
[[gnu::noinline]] void latency_chain(Scaler scale, const Inputs& inputs, std::array<long double, BATCH>& out,
                                     std::uint16_t zero_mask) {
  long double result = 0.0L;
  for (std::size_t i = 0; i < BATCH; ++i) {
    std::uint16_t sign_and_exponent = 0;
    std::memcpy(&sign_and_exponent, reinterpret_cast<const unsigned char*>(&result) + 8, sizeof sign_and_exponent);
    const std::size_t index = i + (sign_and_exponent & zero_mask);
    result = scale(inputs.x[index], inputs.exp[index]);
  }
  out[0] = result;
  benchmark::ClobberMemory();
}

enum class Shape { throughput, latency };

double seconds_for(Shape shape, Scaler scale, const Inputs& inputs, std::array<long double, BATCH>& out,
                   std::uint16_t zero_mask) {
  const auto start = std::chrono::steady_clock::now();
  if (shape == Shape::throughput) {
    throughput_loop(scale, inputs, out);
  } else {
    latency_chain(scale, inputs, out, zero_mask);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void scaling_cost(benchmark::State& state, InputClass input_class, Shape shape) {
  const Inputs inputs = make_inputs(input_class);
  std::array<long double, BATCH> out{};
  // Read through volatiles so the compiler can see neither which function is called nor that
  // the mask is zero.
  const volatile Scaler subject_slot = &__ldexpl;
  const volatile Scaler identity_slot = &identity_floor;
  const volatile Scaler fscale_slot = &fscale_floor;
  const volatile std::uint16_t zero_mask_slot = 0;
  const Scaler subject = subject_slot;
  const Scaler identity = identity_slot;
  const Scaler fscale = fscale_slot;
  const std::uint16_t zero_mask = zero_mask_slot;

  double subject_seconds = 0;
  double identity_seconds = 0;
  double fscale_seconds = 0;
  for (auto _ : state) {
    const double subject_time = seconds_for(shape, subject, inputs, out, zero_mask);
    identity_seconds += seconds_for(shape, identity, inputs, out, zero_mask);
    fscale_seconds += seconds_for(shape, fscale, inputs, out, zero_mask);
    subject_seconds += subject_time;
    state.SetIterationTime(subject_time);  // the reported time is per batch of calls
  }
  const double calls = static_cast<double>(state.iterations()) * BATCH;
  state.counters["ldexpl_ns"] = subject_seconds / calls * 1e9;
  state.counters["identity_ns"] = identity_seconds / calls * 1e9;
  state.counters["fscale_ns"] = fscale_seconds / calls * 1e9;
  state.counters["vs_identity"] = subject_seconds / identity_seconds;
  state.counters["vs_fscale"] = subject_seconds / fscale_seconds;
}

void register_benchmarks() {
  struct Named {
    const char* name;
    InputClass input_class;
  };
  static constexpr std::array<Named, 5> CLASSES{{{"normal", InputClass::normal},
                                                 {"zero_inf_nan", InputClass::special},
                                                 {"subnormal", InputClass::subnormal},
                                                 {"underflow", InputClass::underflow},
                                                 {"overflow", InputClass::overflow}}};
  for (const Shape shape : {Shape::throughput, Shape::latency}) {
    for (const Named& named : CLASSES) {
      const std::string name = std::string(shape == Shape::throughput ? "throughput/" : "latency/") + named.name;
      benchmark::RegisterBenchmark(name.c_str(), scaling_cost, named.input_class, shape)
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond);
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
