// SPDX-License-Identifier: MIT
// The body of the ldexpl entry point for i386: the classification of x, the common case and the
// values returned as received, written out because their cost is a handful of instructions.
#pragma once

// Each call takes one of three paths, decided on x's bits, which raises nothing (an x87 compare
// would raise FE_INVALID for a signalling NaN or a rejected encoding):
// - Infinities, NaNs, the encodings the x87 rejects (all-ones exponent, or an exponent field
//   other than 0 without the integer bit) and zeros come back as received, loaded by FLD m80,
//   which moves any pattern unchanged; a zero is the argument itself, so -0 stays -0. Zeros are
//   told from subnormals by a mask, not a branch, so that a mix of zeros, infinities and NaNs in
//   any order costs no misprediction.
// - The common case, x normal and x * 2^exp normal: the product is exact, so it raises nothing
//   and cannot be a range error, and its bits are x's sign and significand under the exponent
//   field moved by exp. The range test is two unsigned compares of the exponent less one: in 32
//   bits the sum wraps far above the range whenever the true sum is negative, and it cannot pass
//   2^32 - 1, so no int power is misjudged.
// - Every other x (finite, not zero) goes on to the scaling, in C++, by a jump: the arguments
//   are still where the caller put them, and it returns to the caller itself.
//
// x is at 4(%esp) and exp at 16(%esp); there is no frame, so the CFA stays %esp + 4 throughout.
// The FLD m80 of x can forward from neither of the caller's ways of storing it (three 4-byte
// stores, or FSTP m80), so it waits for those stores to reach the cache whatever is done; one
// more 16-bit store of the moved word into x's slot, which belongs to the callee, adds almost
// nothing to that wait. No SSE is needed and none would help.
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
  "jnz " LDEXPL_SCALE_REST "\n\t"                  /* a subnormal or pseudo-denormal */                            \
  "3:\n"                                           /* infinities, NaNs, rejected encodings, zeros */               \
  "fldt 4(%esp)\n\t"                                                                                               \
  "ret\n\t"
// clang-format on
