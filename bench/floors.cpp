// SPDX-License-Identifier: MIT
// The two floors the library's cost is measured against, compiled apart so that every call is a
// real call with the library's signature: one that returns its argument (the ABI alone) and one
// that does nothing but the x87 FSCALE instruction. Both are written out, so that they are the
// same code whichever compiler builds the benchmark (clang would copy x through a temporary).
#include "bench/floors.h"

#if defined(__x86_64__)
#define FLOORS_X "8(%rsp)"
#define FLOORS_LOAD_POWER "movl %edi, -4(%rsp)\n\tfildl -4(%rsp)\n\t"  // from the red zone
#else
#define FLOORS_X "4(%esp)"
#define FLOORS_LOAD_POWER "fildl 16(%esp)\n\t"
#endif

extern "C" [[gnu::naked]] long double identity_floor(long double /*x*/, int /*exp*/) noexcept {
  __asm__("fldt " FLOORS_X "\n\tret");
}

extern "C" [[gnu::naked]] long double fscale_floor(long double /*x*/, int /*exp*/) noexcept {
  __asm__(FLOORS_LOAD_POWER "fldt " FLOORS_X "\n\tfscale\n\tfstp %st(1)\n\tret");
}
