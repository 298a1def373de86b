// SPDX-License-Identifier: MIT
// The body of the ldexpl entry point for x86_64: the classification of x, the common case and the
// values returned as received, written out because their cost is a handful of instructions.
#pragma once

// The three paths a call takes are those of the i386 body (math/entry_i386.h), decided on the same
// bits; only where the arguments are and how the common case's result is loaded differ.
//
// x is at 8(%rsp) and exp in %edi; there is no frame, so the CFA stays %rsp + 8 throughout, and a
// jump to the scaling hands it both arguments where they are. An FLD m80 can forward from
// neither of the caller's ways of storing x (integer moves, or FSTP m80), nor from a 16-bit store
// of the moved word; it does forward from one 16-byte vector store that it reads whole. So the
// significand is loaded into a vector register straight from x (through an integer register it
// would cost a transfer between the two register files), the moved sign-and-exponent
// word is inserted beside it, and the sixteen bytes are stored at once into the red zone below
// %rsp rather than over x's own slot, where they would overlap the FSTP m80 a computing caller
// has just made. The store is an unaligned one: the slot is 16-aligned when the caller kept the
// ABI's alignment, where it costs what an aligned store does, and a caller whose stack is 8 bytes
// off gets no fault. The integer bit is tested in memory.
//
// Every instruction on the two fast paths costs: a call that copies x can be bound by how fast
// the instructions around its FLD m80 and the caller's FSTP m80 are issued, so the
// classification is written in as few as it takes. The exponent field plus one, with all ones
// wrapping to 0, is 0 or 1 exactly for the two fields that are not normal, and 1 marks the zero
// field; for the rest it is the field plus one, from which the scaled exponent less one follows
// in one instruction. The values returned as received are loaded before their last test, which
// only a subnormal fails: there the load is dropped again (FLD m80 raises nothing for any
// pattern, FSTP to a register nothing either), so that for zeros, infinities and NaNs the load
// does not wait behind the last test.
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
  "jmp " LDEXPL_SCALE_REST "\n\t"
// clang-format on
