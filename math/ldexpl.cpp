// SPDX-License-Identifier: MIT
// The ldexpl entry point: hands back the values that are not scaled, scales the rest, and
// reports a result that left the finite, non-zero range as a range error.
#include "ldexpl.h"

#include <cerrno>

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

#define LDEXPL_STRINGIFY(symbol) #symbol
#define LDEXPL_SYMBOL(symbol) LDEXPL_STRINGIFY(symbol)

extern "C" {

// Called by the entry point on a range error, with the x87 registers empty.
[[gnu::visibility("hidden")]] void __ldexpl_store_range_error() noexcept { errno = ERANGE; }

// x infinite, a NaN, rejected or a zero: x as received. Otherwise x * 2^exp, by moving the
// exponent field when x and the product are normal and by FSCALE when not, with ERANGE stored
// when the result is an infinity or a zero.
[[gnu::naked, gnu::visibility("default")]] long double __ldexpl(long double /*x*/, int /*exp*/) noexcept {
  __asm__(LDEXPL_ENTRY_BODY(__ldexpl_store_range_error));
}

[[gnu::visibility("default")]] long double ldexpl(long double x, int exp) noexcept
    __attribute__((weak, alias("__ldexpl")));

}  // extern "C"
