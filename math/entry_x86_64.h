// SPDX-License-Identifier: MIT
// The body of the ldexpl entry point for x86_64: the classification of x, the common case and the
// values returned as received, written out because their cost is a handful of instructions.
#pragma once

// The paths are those of the i386 body, on the same bits (doc/design.md gives them and why each
// is written so). x is at 8(%rsp) and exp in %edi; there is no frame, so the CFA stays %rsp + 8
// throughout and the jump to the scaling finds both arguments where they are. The common case's
// sixteen bytes go below %rsp (the red zone) by an unaligned store, which the FLD m80 forwards
// from and which no caller's alignment can fault.
// clang-format off
#define LDEXPL_ENTRY_BODY \
  "movzwl 16(%rsp), %eax\n\t"                      /* x's sign and biased exponent */                              \
  "leal 1(%rax), %ecx\n\t"                                                                                         \
  "andl $0x7fff, %ecx\n\t"                         /* biased exponent + 1, all ones wrapping to 0 */               \
  "cmpl $1, %ecx\n\t"                                                                                              \
  "jbe 2f\n\t"                                     /* exponent field all ones (0) or 0 (1) */                      \
  "cmpb $0, 15(%rsp)\n\t"                                                                                          \
  "jns 3f\n\t"                                     /* no integer bit: an unnormal, rejected */                     \
  "leal -2(%rcx,%rdi), %ecx\n\t"                   /* scaled exponent - 1 */                                       \
  "cmpl $0x7ffd, %ecx\n\t"                                                                                         \
  "ja " LDEXPL_SCALE_REST "\n\t"                   /* the result leaves the normal range */                        \
  "addl %edi, %eax\n\t"                            /* the common case: the moved word, the sign bit not reached */ \
  "movq 8(%rsp), %xmm0\n\t"                                                                                        \
  "pinsrw $4, %eax, %xmm0\n\t"                                                                                     \
  "movdqu %xmm0, -24(%rsp)\n\t"                                                                                    \
  "fldt -24(%rsp)\n\t"                                                                                             \
  "ret\n\t"                                                                                                        \
  "2:\n\t"                                                                                                         \
  "fldt 8(%rsp)\n\t"                               /* x as received, unless it is a subnormal */                   \
  "negq %rcx\n\t"                                  /* all ones for a zero exponent field, else 0 */                \
  "andq 8(%rsp), %rcx\n\t"                         /* the significand under a zero exponent field */               \
  "jnz 4f\n\t"                                                                                                     \
  "ret\n\t"                                                                                                        \
  "3:\n\t"                                                                                                         \
  "fldt 8(%rsp)\n\t"                               /* a rejected encoding, as received */                          \
  "ret\n\t"                                                                                                        \
  "4:\n\t"                                         /* a subnormal or pseudo-denormal */                            \
  "fstp %st(0)\n\t"                                                                                                \
  "jmp " LDEXPL_SCALE_SUBNORMAL_ARGUMENT "\n\t"
// clang-format on
