// SPDX-License-Identifier: MIT
// Floating-point states a caller can bring, for the tests: exceptions unmasked in MXCSR alone or
// in the x87 control word, and a call run under one of them with SIGFPE caught, so that a trap is
// an outcome the test can check rather than the end of the test program.
#pragma once

#include <ucontext.h>

#include <array>
#include <cerrno>
#include <cfenv>
#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <cstdint>

#include "extended/scale.h"
#include "math/flag_raising_choice.h"

namespace testing_support {

inline bool cpu_has_sse() { return flag_raising::cpu_has_sse(flag_raising::read_cpuid_words()); }

[[nodiscard]] inline std::uint32_t mxcsr() {
  std::uint32_t value = 0;
  __asm__ volatile("stmxcsr %0" : "=m"(value));
  return value;
}

inline void set_mxcsr(std::uint32_t value) { __asm__ volatile("ldmxcsr %0" : : "m"(value)); }

inline constexpr std::uint32_t MXCSR_DEFAULT = 0x1f80;  // every exception masked, to nearest
inline constexpr std::uint32_t MXCSR_CONTROL = 0xffc0;  // masks, rounding, DAZ and FTZ
inline constexpr unsigned MXCSR_MASK_SHIFT = 7;         // an exception's mask sits 7 bits above its flag

struct Exceptions {
  const char* name;
  unsigned bits;  // flag bits, as the x87 status word and MXCSR place them and the x87 control word its masks
};

// The six exceptions, each alone. Invalid operation and division by zero cannot come from scaling
// a finite value, but a program may unmask them all the same; the denormal-operand exception has
// no <fenv.h> name.
inline constexpr std::array<Exceptions, 6> EACH_EXCEPTION{{
    {"invalid", extended::INVALID_FLAG},
    {"denormal_operand", extended::DENORMAL_OPERAND_FLAG},
    {"divide_by_zero", extended::DIVIDE_BY_ZERO_FLAG},
    {"overflow", extended::OVERFLOW_FLAG},
    {"underflow", extended::UNDERFLOW_FLAG},
    {"inexact", extended::INEXACT_FLAG},
}};

// Each exception alone, and all of them together.
inline constexpr std::array<Exceptions, 7> EACH_EXCEPTION_AND_ALL = [] {
  std::array<Exceptions, 7> every{};
  for (std::size_t i = 0; i < EACH_EXCEPTION.size(); ++i) {
    every[i] = EACH_EXCEPTION[i];
  }
  every.back() = {"all", extended::ALL_FLAGS};
  return every;
}();

// Where a trap was taken: the instruction the SIGFPE came at, and the x87 instruction that
// signalled it (the x87's last instruction pointer, which the kernel saves with the registers).
struct TrapSite {
  const unsigned char* taken_at;
  const unsigned char* signalled_by;
};

struct TrapOutcome {
  bool trapped;
  int flags;              // fetestexcept(FE_ALL_EXCEPT) after the run, or 0 after a trap
  TrapSite site = {};     // after a trap
  int errno_at_trap = 0;  // errno as the trap found it: a handler may read it, or jump out
};

// ThreadSanitizer hands a signal handler an errno of its own (to catch handlers that spoil the
// interrupted code's), so there the handler cannot read the caller's.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool ERRNO_SEEN_BY_A_HANDLER = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool ERRNO_SEEN_BY_A_HANDLER = false;
#else
inline constexpr bool ERRNO_SEEN_BY_A_HANDLER = true;
#endif
#else
inline constexpr bool ERRNO_SEEN_BY_A_HANDLER = true;
#endif

inline sigjmp_buf trap_taken;
inline TrapSite last_trap_site{};
inline int errno_at_last_trap = 0;

// The kernel gives both addresses as integers.
inline const unsigned char* code_at(std::uintptr_t address) {
  return reinterpret_cast<const unsigned char*>(address);  // NOLINT(performance-no-int-to-ptr)
}

inline void on_sigfpe(int /*signal*/, siginfo_t* /*info*/, void* context) {
  errno_at_last_trap = errno;
  const auto* user_context = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  last_trap_site = {code_at(static_cast<std::uintptr_t>(user_context->uc_mcontext.gregs[REG_RIP])),
                    code_at(user_context->uc_mcontext.fpregs->rip)};
#else
  last_trap_site = {code_at(static_cast<std::uintptr_t>(user_context->uc_mcontext.gregs[REG_EIP])),
                    code_at(user_context->uc_mcontext.fpregs->ipoff)};
#endif
  siglongjmp(trap_taken, 1);
}

// Puts back the default: every exception masked in both units, no flag, rounding to nearest.
inline void restore_default_floating_point_state() {
  __asm__ volatile("fninit");
  std::fesetenv(FE_DFL_ENV);
}

// Runs `run` with the x87 control word and MXCSR's masks and rounding mode as given (MXCSR only on
// a CPU with SSE), SIGFPE caught and where it was taken recorded; the flags are read before the
// default state is put back, trap or not.
template <typename Run>
TrapOutcome run_under(std::uint16_t x87_control_word, std::uint32_t mxcsr_value, Run run) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_sigaction = on_sigfpe;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, &previous);
  last_trap_site = {};
  TrapOutcome outcome{true, 0};
  const bool sse = cpu_has_sse();
  if (sigsetjmp(trap_taken, 1) == 0) {
    if (sse) {  // the masks and the rounding mode; the flags raised so far stay
      set_mxcsr((mxcsr_value & ~extended::ALL_FLAGS) | (mxcsr() & extended::ALL_FLAGS));
    }
    __asm__ volatile("fldcw %0" : : "m"(x87_control_word));
    run();
    __asm__ volatile("fwait");
    if (sse) {  // masked again before <fenv.h> is asked, which does no arithmetic of its own
      set_mxcsr(MXCSR_DEFAULT | (mxcsr() & extended::ALL_FLAGS));
    }
    outcome = {false, std::fetestexcept(FE_ALL_EXCEPT)};
  }
  if (outcome.trapped) {
    outcome.site = last_trap_site;
    outcome.errno_at_trap = errno_at_last_trap;
  }
  restore_default_floating_point_state();
  sigaction(SIGFPE, &previous, nullptr);
  return outcome;
}

// The x87's own FSCALE of x by 2^exp, its result stored: what the library's traps are held to.
inline void scale_by_the_x87s_fscale(const long double& x, int exp) {
  long double result = 0.0L;
  __asm__ volatile("fildl %2\n\tfldt %1\n\tfscale\n\tfstp %%st(1)\n\tfstpt %0"
                   : "=m"(result)
                   : "m"(x), "m"(exp)
                   : "st", "st(1)");
}

// Where a test sets flags before a call: the library must add its own to either.
enum class FlagRegister { x87_status_word, mxcsr };

// Sets the given flags (flag bits) in one register alone, by a store and no arithmetic, so that
// the other register is left as it was and no masked or unmasked exception comes of it.
inline void set_flags_in(FlagRegister where, unsigned flags) {
  if (where == FlagRegister::mxcsr) {
    set_mxcsr(mxcsr() | flags);
    return;
  }
  struct {
    std::uint16_t control_word, unused_1, status_word, unused_2;
    std::uint32_t rest[5];
  } environment{};  // FNSTENV's 28-byte protected-mode layout
  __asm__ volatile("fnstenv %0" : "=m"(environment));
  environment.status_word = static_cast<std::uint16_t>(environment.status_word | flags);
  __asm__ volatile("fldenv %0" : : "m"(environment));
}

// The x87 control word in force, with the given exceptions (flag bits) unmasked.
[[nodiscard]] inline std::uint16_t x87_control_word_unmasking(unsigned exceptions) {
  std::uint16_t control_word = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control_word));
  return static_cast<std::uint16_t>(control_word & ~exceptions);
}

// Runs `run` in the current rounding mode with only the given exceptions unmasked in MXCSR.
template <typename Run>
TrapOutcome run_with_mxcsr_unmasked(unsigned exceptions, Run run) {
  const std::uint32_t current = cpu_has_sse() ? mxcsr() : MXCSR_DEFAULT;
  return run_under(x87_control_word_unmasking(0), current & ~(exceptions << MXCSR_MASK_SHIFT), run);
}

}  // namespace testing_support
