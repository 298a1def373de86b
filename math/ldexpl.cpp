// SPDX-License-Identifier: MIT
// The ldexpl entry point: hands back the values that are not scaled, takes the common case, and
// leaves the rest to the exact scaling in C++, which also reports a range error.
#include "ldexpl.h"
#include "math/scale_outside_common_case.h"  // x * 2^exp for every other finite, non-zero x

// The entry's body for each target: where the arguments are and the few instructions of its
// paths. It reaches the scaling by a jump to this name.
#define LDEXPL_SCALE_REST "__ldexpl_scale_outside_common_case"
#if defined(__x86_64__)
#include "math/entry_x86_64.h"
#define LDEXPL_ENDBR "endbr64\n\t"
#elif defined(__i386__)
#include "math/entry_i386.h"
#define LDEXPL_ENDBR "endbr32\n\t"
#else
// cppcheck-suppress preprocessorErrorDirective ; the analyser tries every configuration
#error "the x87 extended format needs an x86 or x86_64 target"
#endif

// A build for indirect-branch tracking (-fcf-protection=branch or full) marks the whole object as
// tracked, so the entry, which is reached by indirect calls through the PLT or a pointer, begins
// with ENDBR there.
#if defined(__CET__) && (__CET__ & 1) != 0
#define LDEXPL_ENTRY_LANDING_PAD LDEXPL_ENDBR
#else
#define LDEXPL_ENTRY_LANDING_PAD ""
#endif

// x infinite, a NaN, rejected or a zero: x as received. x normal with a normal product: x with
// its exponent field moved by exp. Anything else: __ldexpl_scale_outside_common_case.
// File-scope assembly, which the compiler emits as written whatever it is asked to add to the
// functions it compiles (profiling calls, instrumentation, patchable entries, register zeroing).
// The entry makes no frame, so its unwind rule is the one the CFI directives give at the start.
// ldexpl is a weak alias of the same code: a program's own strong ldexpl wins a static link.
// clang-format off
__asm__(
    ".text\n\t"
    ".p2align 4\n\t"
    ".globl __ldexpl\n\t"
    ".type __ldexpl, @function\n"
    "__ldexpl:\n\t"
    ".cfi_startproc\n\t"
    LDEXPL_ENTRY_LANDING_PAD
    LDEXPL_ENTRY_BODY
    ".cfi_endproc\n\t"
    ".size __ldexpl, . - __ldexpl\n\t"
    ".weak ldexpl\n\t"
    ".type ldexpl, @function\n\t"
    ".set ldexpl, __ldexpl\n\t"
    ".size ldexpl, . - __ldexpl\n\t"
#if defined(LDEXPL_STATIC_LIBRARY)
    // The C library's static archive keeps its own __ldexpl in one object together with the weak
    // ldexpl, scalbnl, ldexpf64x and scalbnf64x, so a static program that calls any of the last
    // three would pull that object in beside this one, and the two __ldexpl would collide. Defined
    // here too, they keep it out. They are the same function: scalbn is ldexp where the radix is
    // 2, and _Float64x is long double on x86. Hidden: a shared library or a program that embeds
    // this archive exports none of them; weak: a definition of the program's own takes precedence.
    ".weak scalbnl\n\t"
    ".hidden scalbnl\n\t"
    ".type scalbnl, @function\n\t"
    ".set scalbnl, __ldexpl\n\t"
    ".size scalbnl, . - __ldexpl\n\t"
    ".weak ldexpf64x\n\t"
    ".hidden ldexpf64x\n\t"
    ".type ldexpf64x, @function\n\t"
    ".set ldexpf64x, __ldexpl\n\t"
    ".size ldexpf64x, . - __ldexpl\n\t"
    ".weak scalbnf64x\n\t"
    ".hidden scalbnf64x\n\t"
    ".type scalbnf64x, @function\n\t"
    ".set scalbnf64x, __ldexpl\n\t"
    ".size scalbnf64x, . - __ldexpl\n\t"
#endif
    ".previous");
// clang-format on
