// SPDX-License-Identifier: MIT
// The body of the ldexpl entry point for x86_64: the classification of x, the common case and the
// values returned as received, written out because their cost is a handful of instructions.
#pragma once

// The three ways a call takes are those of the i386 body (math/entry_i386.h), decided on the same
// bits; only where the arguments are and how the common case's result is loaded differ.
//
// x is at 8(%rsp) and exp in %edi; there is no frame, so the CFA stays %rsp + 8 throughout, and a
// jump to `scale_rest` hands it both arguments where they are. An FLD m80 can forward from
// neither of the caller's ways of storing x (integer moves, or FSTP m80), nor from a 16-bit store
// of the moved word; it does forward from one 16-byte vector store that it reads whole. So the
// significand, read once for the integer-bit test, goes into a vector register, the moved
// sign-and-exponent word is inserted beside it, and the sixteen bytes are stored at once into
// the red zone below %rsp (16-aligned there): stored over x's own slot, which a computing caller
// had just written with FSTP m80, they cost a tenth more on AMD Zen 4.
// clang-format off
#define LDEXPL_ENTRY_BODY(scale_rest) \
  "movzwl 16(%rsp), %eax\n\t"                      /* x's sign and biased exponent */                              \
  "movl %eax, %ecx\n\t"                                                                                            \
  "andl $0x7fff, %ecx\n\t"                                                                                         \
  "decl %ecx\n\t"                                  /* biased exponent - 1 */                                       \
  "cmpl $0x7ffd, %ecx\n\t"                                                                                         \
  "ja 2f\n\t"                                      /* exponent field 0 or all ones */                              \
  "movq 8(%rsp), %rdx\n\t"                         /* the significand */                                           \
  "testq %rdx, %rdx\n\t"                                                                                           \
  "jns 3f\n\t"                                     /* no integer bit: an unnormal, rejected */                     \
  "addl %edi, %ecx\n\t"                            /* scaled exponent - 1 */                                       \
  "cmpl $0x7ffd, %ecx\n\t"                                                                                         \
  "ja " LDEXPL_SYMBOL(scale_rest) "\n\t"           /* the result leaves the normal range */                        \
  "addl %edi, %eax\n\t"                            /* the common case: the moved word, the sign bit not reached */ \
  "movq %rdx, %xmm0\n\t"                                                                                           \
  "pinsrw $4, %eax, %xmm0\n\t"                                                                                     \
  "movdqa %xmm0, -24(%rsp)\n\t"                                                                                    \
  "fldt -24(%rsp)\n\t"                                                                                             \
  "ret\n\t"                                                                                                        \
  "2:\n"                                           /* %ecx is -1 for a zero exponent field, 0x7ffe for all ones */ \
  "movslq %ecx, %rcx\n\t"                                                                                          \
  "sarq $63, %rcx\n\t"                                                                                             \
  "andq 8(%rsp), %rcx\n\t"                         /* the significand under a zero exponent field */               \
  "jnz " LDEXPL_SYMBOL(scale_rest) "\n\t"          /* a subnormal or pseudo-denormal */                            \
  "3:\n"                                           /* infinities, NaNs, rejected encodings, zeros */               \
  "fldt 8(%rsp)\n\t"                                                                                               \
  "ret\n\t"
// clang-format on
