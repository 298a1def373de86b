/* SPDX-License-Identifier: MIT */
/* Profilers and debuggers unwind from wherever a signal lands. From inside the range-error call
 * (this program's own __errno_location, which the library calls), and from every instruction of
 * every path of a call (single-stepped with the trap flag, unwinding in the SIGTRAP handler), the
 * unwinder must reach the caller of ldexpl. The slow paths are those of the scaling function and
 * the way of raising flags chosen for this CPU. Built against the shared and the static library. */
#define _GNU_SOURCE 1 /* REG_RIP, REG_EIP */
#include <fenv.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <ucontext.h>
#include <unwind.h>

#include "ldexpl.h"

/* Where the function that calls ldexpl returns to: a correct unwind passes through it. */
static void* volatile expected_return;
static volatile int unwinding_in_errno_location;
static volatile unsigned long checks;
static volatile unsigned long failures;
static volatile uintptr_t first_failure;

struct walk {
  void* target;
  int found;
  int frames;
};

static _Unwind_Reason_Code visit(struct _Unwind_Context* context, void* argument) {
  struct walk* walk = argument;
  if ((void*)_Unwind_GetIP(context) == walk->target) {
    walk->found = 1;
    return _URC_END_OF_STACK;
  }
  return ++walk->frames < 64 ? _URC_NO_REASON : _URC_END_OF_STACK;
}

static void check_unwind(uintptr_t where) {
  struct walk walk = {expected_return, 0, 0};
  _Unwind_Backtrace(visit, &walk);
  ++checks;
  if (!walk.found) {
    if (failures++ == 0) {
      first_failure = where;
    }
  }
}

/* The library reaches errno only on a range error, through this function. */
int* __errno_location(void) {
  static __thread int value;
  if (unwinding_in_errno_location) {
    check_unwind((uintptr_t)__builtin_return_address(0));
  }
  return &value;
}

#if defined(__x86_64__)
#define TRAP_FLAG_ON "pushfq\n\torq $0x100, (%%rsp)\n\tpopfq"
#define TRAP_FLAG_OFF "pushfq\ntrap_flag_off_pushed:\n\tandq $-0x101, (%%rsp)\n\tpopfq\ntrap_flag_off_popped:"
#define PROGRAM_COUNTER(context) ((uintptr_t)(context)->uc_mcontext.gregs[REG_RIP])
#else
#define TRAP_FLAG_ON "pushfl\n\torl $0x100, (%%esp)\n\tpopfl"
#define TRAP_FLAG_OFF "pushfl\ntrap_flag_off_pushed:\n\tandl $-0x101, (%%esp)\n\tpopfl\ntrap_flag_off_popped:"
#define PROGRAM_COUNTER(context) ((uintptr_t)(context)->uc_mcontext.gregs[REG_EIP])
#endif

/* While the trap flag is cleared, the flags are pushed: the unwind table of this program cannot
 * describe that, so the two steps it takes are not checked. */
extern const char trap_flag_off_pushed[];
extern const char trap_flag_off_popped[];

static void on_sigtrap(int signal, siginfo_t* info, void* context) {
  (void)signal;
  (void)info;
  const uintptr_t where = PROGRAM_COUNTER((ucontext_t*)context);
  if (where < (uintptr_t)trap_flag_off_pushed || where >= (uintptr_t)trap_flag_off_popped) {
    check_unwind(where);
  }
}

__attribute__((noinline)) static long double call_ldexpl(long double x, int exp) {
  expected_return = __builtin_return_address(0);
  const long double result = ldexpl(x, exp);
  __asm__ volatile("" : : : "memory");
  return result;
}

/* External, so that it is neither cloned nor inlined: its labels must stand once. */
long double step_through_ldexpl(long double x, int exp);
__attribute__((noinline)) long double step_through_ldexpl(long double x, int exp) {
  expected_return = __builtin_return_address(0);
  __asm__ volatile(TRAP_FLAG_ON : : : "memory", "cc");
  const long double result = ldexpl(x, exp);
  __asm__ volatile(TRAP_FLAG_OFF : : : "memory", "cc");
  return result;
}

struct path {
  const char* name;
  long double x;
  int exp;
  int rounding_mode;
  int unmasked; /* x87 control word mask bits to clear */
};

static void set_unmasked(int unmasked) {
  uint16_t control_word;
  __asm__ volatile("fnstcw %0" : "=m"(control_word));
  control_word = (uint16_t)((control_word | 0x3f) & ~unmasked);
  __asm__ volatile("fldcw %0" : : "m"(control_word));
}

static long double from_bits(uint16_t sign_and_exponent, uint64_t significand) {
  long double x = 0.0L;
  memcpy(&x, &significand, sizeof significand);
  memcpy((unsigned char*)&x + 8, &sign_and_exponent, sizeof sign_and_exponent);
  return x;
}

int main(void) {
  const struct path paths[] = {
      {"unnormal", from_bits(0x3fff, 0x4000000000000000), 4, FE_TONEAREST, 0},
      {"pseudo_zero", from_bits(0x3fff, 0), 4, FE_TONEAREST, 0},
      {"pseudo_denormal", from_bits(0x0000, 0x8000000000000001), 4, FE_TONEAREST, 0},
      {"common_case", 3.0L, 4, FE_TONEAREST, 0},
      {"zero", -0.0L, 100, FE_TONEAREST, 0},
      {"infinity", __builtin_infl(), 100, FE_TONEAREST, 0},
      {"nan", __builtin_nanl(""), 100, FE_TONEAREST, 0},
      {"subnormal_argument", 0x1p-16440L, 10, FE_TONEAREST, 0},
      {"exact_subnormal_result", 1.0L, -16400, FE_TONEAREST, 0},
      {"inexact_subnormal_result", 1.5L, -16445, FE_UPWARD, 0},
      {"underflow_to_zero", 1.0L, -20000, FE_TONEAREST, 0},
      {"overflow", -1.0L, 20000, FE_TONEAREST, 0},
      {"held_at_the_largest_finite", 1.0L, 20000, FE_TOWARDZERO, 0},
      {"fscale_with_denormal_operand_unmasked", 1.0L, 20000, FE_TONEAREST, 0x02},
      {"fscale_to_zero_with_denormal_operand_unmasked", 1.0L, -20000, FE_TONEAREST, 0x02},
  };
  const size_t count = sizeof paths / sizeof paths[0];

  /* From the range-error call. Calls made once before, so that no lazy binding runs later. */
  for (size_t i = 0; i < count; ++i) {
    fesetround(paths[i].rounding_mode);
    (void)call_ldexpl(paths[i].x, paths[i].exp);
  }
  fesetround(FE_TONEAREST);
  unwinding_in_errno_location = 1;
  (void)call_ldexpl(1.0L, 20000);
  (void)call_ldexpl(-1.0L, -20000);
  unwinding_in_errno_location = 0;
  if (checks != 2 || failures != 0) {
    fprintf(stderr, "from the range-error call: %lu of %lu unwinds failed to reach the caller (at %#lx)\n", failures,
            checks, (unsigned long)first_failure);
    return 1;
  }

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = on_sigtrap;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTRAP, &action, NULL);
  int failed = 0;
  for (size_t i = 0; i < count; ++i) {
    checks = 0;
    failures = 0;
    fesetround(paths[i].rounding_mode);
    set_unmasked(paths[i].unmasked);
    (void)step_through_ldexpl(paths[i].x, paths[i].exp);
    set_unmasked(0);
    fesetround(FE_TONEAREST);
    feclearexcept(FE_ALL_EXCEPT);
    if (checks < 3 || failures != 0) {
      fprintf(stderr, "%s: %lu of %lu single steps failed to unwind to the caller (first at %#lx)\n", paths[i].name,
              failures, checks, (unsigned long)first_failure);
      failed = 1;
    } else {
      printf("%s: %lu single steps, each unwound to the caller\n", paths[i].name, checks);
    }
  }
  return failed;
}
