// SPDX-License-Identifier: MIT
// The ldexpl entry point: hands back the values that are not scaled, takes the common case, and
// leaves the rest to the exact scaling in C++, which also reports a range error.
#include "ldexpl.h"
#include "math/scale_outside_common_case.h"  // x * 2^exp for every other finite, non-zero x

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

// x infinite, a NaN, rejected or a zero: x as received. x normal with a normal product: x with
// its exponent field moved by exp. Anything else: __ldexpl_scale_outside_common_case.
[[gnu::naked, gnu::visibility("default")]] long double __ldexpl(long double /*x*/, int /*exp*/) noexcept {
  __asm__(LDEXPL_ENTRY_BODY(__ldexpl_scale_outside_common_case));
}

[[gnu::visibility("default")]] long double ldexpl(long double x, int exp) noexcept
    __attribute__((weak, alias("__ldexpl")));

#if defined(LDEXPL_STATIC_LIBRARY)
// The C library's static archive keeps its own __ldexpl in one object together with the weak
// ldexpl, scalbnl, ldexpf64x and scalbnf64x, so a static program that calls any of the last three
// would pull that object in beside this one, and the two __ldexpl would collide. Defined here
// too, they keep it out. They are the same function: scalbn is ldexp where the radix is 2, and
// _Float64x is long double on x86. Hidden: a shared library or a program that embeds this archive
// exports none of them, so it cannot take them from libm for the rest of the process; weak: a
// definition of the program's own takes precedence. The shared library exports only its two
// names, and a dynamic link takes these from libm.
// Declared under names of their own, with the symbols' names as assembler labels: the compiler's
// built-in scalbnl would not take the visibility.
[[gnu::visibility("hidden")]] long double ldexpl_static_scalbnl(long double x, int exp) noexcept __asm__("scalbnl")
    __attribute__((weak, alias("__ldexpl")));
[[gnu::visibility("hidden")]] long double ldexpl_static_ldexpf64x(long double x, int exp) noexcept __asm__("ldexpf64x")
    __attribute__((weak, alias("__ldexpl")));
[[gnu::visibility("hidden")]] long double ldexpl_static_scalbnf64x(long double x, int exp) noexcept
    __asm__("scalbnf64x") __attribute__((weak, alias("__ldexpl")));
#endif

}  // extern "C"
