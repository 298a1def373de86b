// SPDX-License-Identifier: MIT
// The ldexpl entry point: hands back the values that are not scaled, takes the common case, and
// leaves the rest to the exact scaling in C++, which also reports a range error.
#include "ldexpl.h"

#define LDEXPL_STRINGIFY(symbol) #symbol
#define LDEXPL_SYMBOL(symbol) LDEXPL_STRINGIFY(symbol)

// The body of the entry point is written out for each target: its paths cost a handful of
// instructions each, and written in C++ they depended on the compiler (clang copies an x87
// argument through temporaries before it tests anything, which doubled the cost).
#if defined(__x86_64__)
#include "math/entry_x86_64.h"
#elif defined(__i386__)
#include "math/entry_i386.h"
#else
// cppcheck-suppress preprocessorErrorDirective ; the analyser tries every configuration
#error "the x87 extended format needs an x86 or x86_64 target"
#endif

extern "C" {

// math/scale_outside_common_case.cpp: x * 2^exp for every finite, non-zero x whose product is
// not normal or that is not normal itself, with ERANGE stored for an infinity or a zero.
[[gnu::visibility("hidden")]] long double __ldexpl_scale_outside_common_case(long double x, int exp) noexcept;

// x infinite, a NaN, rejected or a zero: x as received. x normal with a normal product: x with
// its exponent field moved by exp. Anything else: __ldexpl_scale_outside_common_case.
[[gnu::naked, gnu::visibility("default")]] long double __ldexpl(long double /*x*/, int /*exp*/) noexcept {
  __asm__(LDEXPL_ENTRY_BODY(__ldexpl_scale_outside_common_case));
}

[[gnu::visibility("default")]] long double ldexpl(long double x, int exp) noexcept
    __attribute__((weak, alias("__ldexpl")));

}  // extern "C"
