// SPDX-License-Identifier: MIT
// The three floors the library's cost is measured against, compiled apart so that every call is
// a real call with the library's signature: one that returns its argument (the ABI alone), one
// that does only the irreducible work of a normal result (x's exponent field moved by exp, with
// no test and no range check, the result put together as the library's common case does), and
// one that does nothing but the x87 FSCALE instruction. All are written out, so that they are the
// same code whichever compiler builds the benchmark (clang would copy x through a temporary).
#include "bench/floors.h"

#if defined(__x86_64__)
#define FLOORS_X "8(%rsp)"
#define FLOORS_LOAD_POWER "movl %edi, -4(%rsp)\n\tfildl -4(%rsp)\n\t"  // from the red zone
#else
#define FLOORS_X "4(%esp)"
#define FLOORS_LOAD_POWER "fildl 16(%esp)\n\t"
#endif

extern "C" [[gnu::naked, gnu::no_instrument_function]] long double identity_floor(long double /*x*/,
                                                                                  int /*exp*/) noexcept {
  __asm__("fldt " FLOORS_X "\n\tret");
}

extern "C" [[gnu::naked, gnu::no_instrument_function]] long double fscale_floor(long double /*x*/,
                                                                                int /*exp*/) noexcept {
  __asm__(FLOORS_LOAD_POWER "fldt " FLOORS_X "\n\tfscale\n\tfstp %st(1)\n\tret");
}

#if defined(__x86_64__)
extern "C" [[gnu::naked, gnu::no_instrument_function]] long double limit_floor(long double /*x*/,
                                                                               int /*exp*/) noexcept {
  __asm__(
      "movzwl 16(%rsp), %eax\n\t"
      "addl %edi, %eax\n\t"
      "movq 8(%rsp), %xmm0\n\t"
      "pinsrw $4, %eax, %xmm0\n\t"
      "movdqu %xmm0, -24(%rsp)\n\t"
      "fldt -24(%rsp)\n\t"
      "ret");
}
#else
extern "C" [[gnu::naked, gnu::no_instrument_function]] long double limit_floor(long double /*x*/,
                                                                               int /*exp*/) noexcept {
  __asm__(
      "movzwl 12(%esp), %eax\n\t"
      "addl 16(%esp), %eax\n\t"
      "movw %ax, 12(%esp)\n\t"
      "fldt 4(%esp)\n\t"
      "ret");
}
#endif
