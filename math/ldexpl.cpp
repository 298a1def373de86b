// SPDX-License-Identifier: MIT
// The ldexpl entry point: hands back the values that are not scaled, takes the common case, and
// leaves the rest to the exact scaling in C++, which also reports a range error.
#include "ldexpl.h"
#include "math/scale_outside_common_case.h"  // x * 2^exp for every other finite, non-zero x

// The entry's body for each target: where the arguments are and the few instructions of its
// paths. It reaches the scaling by a jump to one of these names: the second for a subnormal or
// pseudo-denormal x (math/scale_outside_common_case.h).
#define LDEXPL_SCALE_REST "__ldexpl_scale_outside_common_case"
#define LDEXPL_SCALE_SUBNORMAL_ARGUMENT LDEXPL_SCALE_SUBNORMAL_ARGUMENT_NAME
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

// File-scope assembly, emitted as written whatever a build adds to the functions it compiles
// (doc/design.md). It makes no frame, so the rule its CFI directives give at the start holds at
// every instruction. ldexpl is a weak alias of the same code.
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
    // The other names of the C library's object that holds its __ldexpl, so that a static
    // program calling them does not pull that object in beside this one (doc/design.md).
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

// On x86_64 with an IFUNC: its resolver, after the entry point (math/scale_outside_common_case.h).
#if defined(LDEXPL_RESOLVER_AND_IFUNC)
__asm__(LDEXPL_RESOLVER_AND_IFUNC);
#endif
