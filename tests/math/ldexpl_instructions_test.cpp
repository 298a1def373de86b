// SPDX-License-Identifier: MIT
// What the library's speed rests on, checked as behaviour: a call single-stepped with the trap
// flag, the instructions it executes inside the library recorded. The process's first calls, whose
// results are exact subnormals and raise no flag, take the scaling chosen for this CPU, the first
// asking CPUID where no IFUNC has chosen; a call outside the common case after the first executes
// no CPUID (the scaling is chosen once per process); a result that leaves
// the normal range is scaled by FSCALE exactly where the CPU is one whose FSCALE scales such
// results, and a subnormal argument never is; a call that raises a flag by the integer scaling
// executes the marking instruction of the way chosen for this CPU and those of no other way; a
// result of the integer scaling comes from one vector store where the CPU has SSE2; and a result at
// either end of the normal range takes the common case, as one in its middle does.
#include <gtest/gtest.h>

#include <link.h>
#include <ucontext.h>

#include <cfenv>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "ldexpl.h"
#include "math/flag_raising_choice.h"
#include "math/flag_raising_ways.h"
#include "tests/support/call_outcome.h"
#include "tests/support/scaling_inputs.h"

namespace {

using flag_raising::Way;
using testing_support::ExtendedBits;
using testing_support::NamedInput;
using testing_support::pattern;

struct CodeRange {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
};

// The executable segment of the loaded object that holds __ldexpl: the entry, the scaling
// functions and the library's own PLT.
CodeRange library_code() {
  struct Search {
    std::uintptr_t entry = 0;
    CodeRange found;
  } search{reinterpret_cast<std::uintptr_t>(&__ldexpl), {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t /*size*/, void* data) {
        auto* wanted = static_cast<Search*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& header = info->dlpi_phdr[i];
          const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
          if (header.p_type == PT_LOAD && (header.p_flags & PF_X) != 0 && wanted->entry >= begin &&
              wanted->entry < begin + header.p_memsz) {
            wanted->found = {begin, begin + header.p_memsz};
            return 1;
          }
        }
        return 0;
      },
      &search);
  return search.found;
}

// What a stepped call executed inside the library.
struct Executed {
  unsigned long instructions;
  unsigned long cpuids;
  bool stmxcsr;
  bool fnstenv;
  bool fmul_st0;  // FMUL ST(0), ST(0)
  bool fscale;
  bool vector_store_to_memory;  // MOVDQU or MOVDQA to memory
};

// Whether the call executed a way's marking instruction, by the name its row gives.
[[nodiscard]] bool executed_marking_instruction(const Executed& seen, std::string_view instruction) {
  if (instruction == "stmxcsr") {
    return seen.stmxcsr;
  }
  if (instruction == "fnstenv") {
    return seen.fnstenv;
  }
  if (instruction == "fmul st(0), st(0)") {
    return seen.fmul_st0;
  }
  ADD_FAILURE() << "the single-stepping does not recognise the marking instruction " << instruction;
  return false;
}

// Written by the SIGTRAP handler, which runs in this thread, within the stepped call.
CodeRange library;
Executed executed;

void on_sigtrap(int /*signal*/, siginfo_t* /*info*/, void* context) {
  const auto& registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
#if defined(__x86_64__)
  const auto address = static_cast<std::uintptr_t>(registers[REG_RIP]);
#else
  const auto address = static_cast<std::uintptr_t>(registers[REG_EIP]);
#endif
  if (address < library.begin || address >= library.end) {
    return;
  }
  ++executed.instructions;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the trapped instruction, read where it stands
  const auto* code = reinterpret_cast<const unsigned char*>(address);
  // Legacy prefixes, and REX on x86_64, do not change which of these instructions it is.
  while (*code == 0x66 || *code == 0xf2 || *code == 0xf3 || *code == 0x2e || *code == 0x3e ||
         (sizeof(void*) == 8 && (*code & 0xf0) == 0x40)) {
    ++code;
  }
  const unsigned modrm_reg = (code[1] >> 3) & 7U;
  const bool memory_operand = (code[1] >> 6) != 3;
  if (code[0] == 0x0f && code[1] == 0xa2) {
    ++executed.cpuids;
  } else if (code[0] == 0x0f && code[1] == 0xae) {
    const unsigned reg = (code[2] >> 3) & 7U;
    executed.stmxcsr = executed.stmxcsr || ((code[2] >> 6) != 3 && reg == 3);
  } else if (code[0] == 0xd9 && memory_operand && modrm_reg == 6) {
    executed.fnstenv = true;
  } else if (code[0] == 0xd8 && code[1] == 0xc8) {
    executed.fmul_st0 = true;
  } else if (code[0] == 0xd9 && code[1] == 0xfd) {
    executed.fscale = true;
  } else if (code[0] == 0x0f && code[1] == 0x7f && (code[2] >> 6) != 3) {
    executed.vector_store_to_memory = true;
  }
}

#if defined(__x86_64__)
#define LDEXPL_TRAP_FLAG_ON "pushfq\n\torq $0x100, (%%rsp)\n\tpopfq"
#define LDEXPL_TRAP_FLAG_OFF "pushfq\n\tandq $-0x101, (%%rsp)\n\tpopfq"
#else
#define LDEXPL_TRAP_FLAG_ON "pushfl\n\torl $0x100, (%%esp)\n\tpopfl"
#define LDEXPL_TRAP_FLAG_OFF "pushfl\n\tandl $-0x101, (%%esp)\n\tpopfl"
#endif

void start_stepping() {
  library = library_code();
  struct sigaction action {};
  action.sa_sigaction = on_sigtrap;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTRAP, &action, nullptr);
}

void stop_stepping() { std::signal(SIGTRAP, SIG_DFL); }

// The call as it comes, stepped: the first of the process makes the choice where no IFUNC has.
Executed stepped_as_it_comes(ExtendedBits x, int exp) {
  const long double argument = x.value();
  executed = {};
#if defined(__x86_64__)
  __asm__ volatile(LDEXPL_TRAP_FLAG_ON : : : "memory", "cc");
  const long double result = __ldexpl(argument, exp);
  __asm__ volatile(LDEXPL_TRAP_FLAG_OFF : : : "memory", "cc");
#else
  // The arguments pushed as integers, the trap flag set only around the call: a signal that
  // qemu-i386 delivers while a value sits on the x87 stack loses it, so a stepped caller that
  // copies x through the x87 would pass the library a zero or a NaN.
  std::uint32_t words[3] = {};
  std::memcpy(words, &argument, sizeof words);
  auto* function = &__ldexpl;
  long double result = 0.0L;
  __asm__ volatile(
      "pushl %[exp]\n\t"
      "pushl %[high]\n\t"
      "pushl %%edx\n\t"
      "pushl %%ecx\n\t" LDEXPL_TRAP_FLAG_ON
      "\n\t"
      "call *%%eax\n\t" LDEXPL_TRAP_FLAG_OFF
      "\n\t"
      "addl $16, %%esp\n\t"
      "fstpt %[result]"
      : [result] "=m"(result), "+a"(function), "+c"(words[0]), "+d"(words[1])
      : [high] "S"(words[2]), [exp] "D"(exp)
      : "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"
#if defined(__SSE__)
        ,
        "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#endif
  );
#endif
  (void)ExtendedBits::of(result);
  return executed;
}

// Normal arguments whose results are exact subnormals, which raise no flag: the process's first
// calls, stepped before any test runs, so that the first is the one that asks CPUID where no IFUNC
// has chosen, though no flag needs raising.
constexpr NamedInput EXACT_SUBNORMAL_RESULTS[] = {
    {"exact_subnormal_result", pattern(0x3fff, 0x8000000000000000), -16400},
    {"exact_subnormal_result_again", pattern(0xbfff, 0xc000000000000000), -16420},
};
Executed first_calls[std::size(EXACT_SUBNORMAL_RESULTS)];

class FirstCallsOfTheProcess : public ::testing::Environment {
 public:
  void SetUp() override {
    start_stepping();
    for (std::size_t call = 0; call < std::size(EXACT_SUBNORMAL_RESULTS); ++call) {
      first_calls[call] = stepped_as_it_comes(EXACT_SUBNORMAL_RESULTS[call].x, EXACT_SUBNORMAL_RESULTS[call].exp);
    }
    stop_stepping();
  }
};
[[maybe_unused]] ::testing::Environment* const first_calls_of_the_process =
    ::testing::AddGlobalTestEnvironment(new FirstCallsOfTheProcess);

class Instructions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { start_stepping(); }
  static void TearDownTestSuite() { stop_stepping(); }
  void TearDown() override { std::feclearexcept(FE_ALL_EXCEPT); }

  // The call once unstepped, so that the way is chosen and every binding made, then stepped.
  static Executed stepped(ExtendedBits x, int exp) {
    (void)__ldexpl(x.value(), exp);
    return stepped_as_it_comes(x, exp);
  }
};

TEST_F(Instructions, TheLibrarysCodeIsFound) {
  ASSERT_NE(library.begin, 0U);
  EXPECT_GT(stepped(pattern(0x3fff, 0xc000000000000000), 4).instructions, 3U);
}

// Results that leave the normal range, each raising a flag.
constexpr NamedInput LEAVING_THE_NORMAL_RANGE[] = {
    {"inexact_subnormal", pattern(0x3fff, 0xc000000000000001), -16383},
    {"underflow_to_zero", pattern(0xbfff, 0x8000000000000000), -20000},
    {"overflow", pattern(0x3fff, 0x8000000000000000), 20000},
};
// A subnormal argument, whose result is tiny and inexact.
constexpr NamedInput RAISING_FROM_A_SUBNORMAL{"inexact_from_a_subnormal", pattern(0x0000, 0x0000000000000003), -1};

bool fscale_outside_the_normal_range() {
  return flag_raising::fscale_scales_outside_the_normal_range(flag_raising::read_cpuid_words());
}

// The calls that raise a flag by the integer scaling on this CPU.
std::vector<NamedInput> raising_by_the_integer_scaling() {
  std::vector<NamedInput> calls{RAISING_FROM_A_SUBNORMAL};
  if (!fscale_outside_the_normal_range()) {
    calls.insert(calls.end(), std::begin(LEAVING_THE_NORMAL_RANGE), std::end(LEAVING_THE_NORMAL_RANGE));
  }
  return calls;
}

// Where no IFUNC has chosen the scaling, the process's first call outside the common case asks
// CPUID, whether or not it raises a flag, and the calls after it do not.
#if defined(__x86_64__) && LDEXPL_IFUNC
constexpr bool CHOSEN_BY_THE_FIRST_CALL = false;
#else
constexpr bool CHOSEN_BY_THE_FIRST_CALL = true;
#endif

TEST_F(Instructions, TheProcesssFirstCallsTakeTheScalingChosenForThisCpuThoughTheyRaiseNoFlag) {
  const bool fscale = fscale_outside_the_normal_range();
  for (std::size_t call = 0; call < std::size(EXACT_SUBNORMAL_RESULTS); ++call) {
    const char* name = EXACT_SUBNORMAL_RESULTS[call].name;
    EXPECT_GT(first_calls[call].instructions, 0U) << name;
    EXPECT_EQ(first_calls[call].fscale, fscale) << name;
    EXPECT_EQ(first_calls[call].cpuids > 0, call == 0 && CHOSEN_BY_THE_FIRST_CALL) << name;
  }
}

TEST_F(Instructions, ACallOutsideTheCommonCaseAfterTheFirstExecutesNoCpuid) {
  for (const NamedInput& call : LEAVING_THE_NORMAL_RANGE) {
    const Executed seen = stepped(call.x, call.exp);
    EXPECT_GT(seen.instructions, 0U) << call.name;
    EXPECT_EQ(seen.cpuids, 0U) << call.name;
  }
  EXPECT_EQ(stepped(RAISING_FROM_A_SUBNORMAL.x, RAISING_FROM_A_SUBNORMAL.exp).cpuids, 0U);
}

// FSCALE scales a result leaving the normal range where the CPU is one of those it is chosen for,
// and then no way of raising flags runs; a subnormal argument is scaled in integer arithmetic
// everywhere, as is an exact one.
TEST_F(Instructions, FscaleScalesResultsLeavingTheNormalRangeExactlyWhereTheCpuIsChosenForIt) {
  const bool fscale = fscale_outside_the_normal_range();
  for (const NamedInput& call : LEAVING_THE_NORMAL_RANGE) {
    const Executed seen = stepped(call.x, call.exp);
    EXPECT_EQ(seen.fscale, fscale) << call.name;
    if (fscale) {
      for (const flag_raising::WayRow& row : flag_raising::WAYS) {
        EXPECT_FALSE(executed_marking_instruction(seen, row.marking_instruction))
            << call.name << ": " << row.name << " ran";
      }
    }
  }
  EXPECT_FALSE(stepped(RAISING_FROM_A_SUBNORMAL.x, RAISING_FROM_A_SUBNORMAL.exp).fscale);
  EXPECT_FALSE(stepped(pattern(0x0000, 0x0000000000000001), 100).fscale) << "exact, from a subnormal";
}

// Each way is told by the marking instruction its row names, which only it executes.
TEST_F(Instructions, AFlagRaisingCallExecutesTheWayChosenForThisCpuAndNoOther) {
  const Way chosen = flag_raising::way_for(flag_raising::read_cpuid_words());
  for (const NamedInput& call : raising_by_the_integer_scaling()) {
    const Executed seen = stepped(call.x, call.exp);
    for (const flag_raising::WayRow& row : flag_raising::WAYS) {
      EXPECT_EQ(executed_marking_instruction(seen, row.marking_instruction), row.way == chosen)
          << call.name << ": " << row.marking_instruction << " of " << row.name << ", chosen "
          << flag_raising::row_of(chosen).name;
    }
  }
}

// Where the CPU has SSE2, a result of the integer scaling is put together by one 16-byte store,
// which the FLD m80 that loads it forwards from, also in a build without SSE2 (i386's default).
// FSCALE's result is returned from the register it leaves it in, with no store.
TEST_F(Instructions, IntegerScalingResultsComeFromOneVectorStoreWhereTheCpuHasSse2) {
  const bool sse2 = flag_raising::cpu_has_sse2(flag_raising::read_cpuid_words());
  for (const NamedInput& call : raising_by_the_integer_scaling()) {
    EXPECT_EQ(stepped(call.x, call.exp).vector_store_to_memory, sse2) << call.name;
  }
  EXPECT_EQ(stepped(pattern(0x0000, 0x0000000000000001), 100).vector_store_to_memory, sse2)
      << "exact, from a subnormal";
  if (fscale_outside_the_normal_range()) {
    for (const NamedInput& call : LEAVING_THE_NORMAL_RANGE) {
      EXPECT_FALSE(stepped(call.x, call.exp).vector_store_to_memory) << call.name;
    }
  }
}

// The common case's instructions are the same for every normal result, so each end of the
// normal range, of the result or of the argument, takes as many as the middle does; one step
// beyond either end takes more.
TEST_F(Instructions, ResultsAtBothEndsOfTheNormalRangeTakeTheCommonCase) {
  const unsigned long common = stepped(pattern(0x3fff, 0xc000000000000000), 4).instructions;
  const NamedInput ends[] = {
      {"largest_exponent_result", pattern(0x3fff, 0xc000000000000000), 0x7ffe - 0x3fff},
      {"smallest_exponent_result", pattern(0xbfff, 0xc000000000000000), 1 - 0x3fff},
      {"largest_exponent_argument", pattern(0xfffe, 0xffffffffffffffff), 0},
      {"smallest_exponent_argument", pattern(0x0001, 0x8000000000000000), 0},
      {"largest_exponent_from_the_smallest", pattern(0x0001, 0x8000000000000000), 0x7ffd},
  };
  for (const NamedInput& end : ends) {
    EXPECT_EQ(stepped(end.x, end.exp).instructions, common) << end.name;
  }
  EXPECT_GT(stepped(pattern(0x3fff, 0xc000000000000000), 0x7fff - 0x3fff).instructions, common);
  EXPECT_GT(stepped(pattern(0x3fff, 0xc000000000000000), -0x3fff).instructions, common);
}

}  // namespace
