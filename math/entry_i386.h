// SPDX-License-Identifier: MIT
// The body of the ldexpl entry point for i386: the classification of x, the common case and the
// values returned as received, written out because their cost is a handful of instructions.
#pragma once

// Each call takes one of three paths, decided on x's bits alone, so that nothing raises a flag
// (doc/design.md gives them and why each is written so): x handed back by FLD m80, the common
// case's moved exponent, or a jump to the scaling. x is at 4(%esp) and exp at 16(%esp); there is
// no frame, so the CFA stays %esp + 4 throughout. The moved word is stored into x's own slot,
// which belongs to the callee.
// clang-format off
#define LDEXPL_ENTRY_BODY \
  "movzwl 12(%esp), %eax\n\t"                      /* x's sign and biased exponent */                              \
  "movl %eax, %ecx\n\t"                                                                                            \
  "andl $0x7fff, %ecx\n\t"                                                                                         \
  "decl %ecx\n\t"                                  /* biased exponent - 1 */                                       \
  "cmpl $0x7ffd, %ecx\n\t"                                                                                         \
  "ja 2f\n\t"                                      /* exponent field 0 or all ones */                              \
  "testb $0x80, 11(%esp)\n\t"                                                                                      \
  "jz 3f\n\t"                                      /* no integer bit: an unnormal, rejected */                     \
  "addl 16(%esp), %ecx\n\t"                        /* scaled exponent - 1 */                                       \
  "cmpl $0x7ffd, %ecx\n\t"                                                                                         \
  "ja " LDEXPL_SCALE_REST "\n\t"                   /* the result leaves the normal range */                        \
  "addl 16(%esp), %eax\n\t"                        /* the common case: the moved word, the sign bit not reached */ \
  "movw %ax, 12(%esp)\n\t"                                                                                         \
  "fldt 4(%esp)\n\t"                                                                                               \
  "ret\n\t"                                                                                                        \
  "2:\n"                                           /* %ecx is -1 for a zero exponent field, 0x7ffe for all ones */ \
  "sarl $31, %ecx\n\t"                                                                                             \
  "movl 4(%esp), %edx\n\t"                                                                                         \
  "orl 8(%esp), %edx\n\t"                                                                                          \
  "andl %ecx, %edx\n\t"                            /* the significand under a zero exponent field */               \
  "jnz " LDEXPL_SCALE_SUBNORMAL_ARGUMENT "\n\t"    /* a subnormal or pseudo-denormal */                            \
  "3:\n"                                           /* infinities, NaNs, rejected encodings, zeros */               \
  "fldt 4(%esp)\n\t"                                                                                               \
  "ret\n\t"
// clang-format on
