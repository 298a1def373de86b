// SPDX-License-Identifier: MIT
// The body of the ldexpl entry point for x86_64: the classification of x, the common case, and
// the scaling with its range test, written out because their cost is a handful of instructions.
#pragma once

// Each call takes one of three ways, decided on x's bits, which raises nothing (an x87 compare
// would raise FE_INVALID for a signalling NaN or a rejected encoding):
// - Infinities, NaNs, the encodings the x87 rejects (all-ones exponent, or an exponent field
//   other than 0 without the integer bit) and zeros come back as received, loaded by FLD m80,
//   which moves any pattern unchanged; a zero is the argument itself, so -0 stays -0. Zeros are
//   told from subnormals by a mask, not a branch, so that a mix of zeros, infinities and NaNs in
//   any order costs no misprediction.
// - The common case, x normal and x * 2^exp normal: the product is exact, so it raises nothing
//   and cannot be a range error, and its bits are x's sign and significand under the exponent
//   field moved by exp, which is what FSCALE gives. The range test is two unsigned compares of
//   the exponent less one: in 32 bits the sum wraps far above the range whenever the true sum is
//   negative, and it cannot pass 2^32 - 1, so no int power is misjudged.
// - Every other x (finite, not zero) is scaled by FSCALE, which multiplies by 2^trunc(st(1)) in a
//   single rounding in the rounding mode in force: correctly rounded subnormals (no double
//   rounding), overflow held at the largest finite value or carried to an infinity by mode and
//   sign, canonical encodings, exactly the flags IEEE 754 asks for, and no precision control.
//   Every int converts exactly, so INT_MIN and INT_MAX need no clamping. The result alone then
//   decides the range error: only a positive power can carry x to an infinity and only a
//   negative one down to a zero, so one quiet compare in registers tells. A product of at least
//   the smallest subnormal (a normal x with biased + exp >= -62; the sum cannot overflow for
//   exp <= 0) cannot round to zero and is not compared at all, because the compare waits for
//   FSCALE's result. On a range error the result is dropped, because the call that stores ERANGE
//   empties the x87 registers and an 80-bit value spilled across it reloads slowly; it is an
//   infinity or a zero of x's sign, so it is loaded again as a float, exact and raising nothing.
//   The flags were raised by FSCALE.
//
// x is at 8(%rsp) on entry and exp in %edi. An FLD m80 can forward from neither of the caller's
// ways of storing x (integer moves, or FSTP m80), nor from a 16-bit store of the moved word; it
// does forward from one 16-byte vector store that it reads whole. So the significand goes from
// x's slot, which belongs to the callee and is 16-aligned, straight into a vector register, the
// moved sign-and-exponent word is inserted beside it, and the sixteen bytes are stored at once.
// The 8-byte frame, which only FILD, the infinity and the call need, is made on every path
// because it measured faster: without it the common case cost 8 % more on AMD Zen 3.
// clang-format off
#define LDEXPL_ENTRY_BODY(store_range_error) \
  "subq $8, %rsp\n\t"                              /* a frame of its own: measured faster, see above */            \
  ".cfi_adjust_cfa_offset 8\n\t"                                                                                   \
  "movzwl 24(%rsp), %eax\n\t"                      /* x's sign and biased exponent */                              \
  "movl %eax, %ecx\n\t"                                                                                            \
  "andl $0x7fff, %ecx\n\t"                                                                                         \
  "decl %ecx\n\t"                                  /* biased exponent - 1 */                                       \
  "cmpl $0x7ffd, %ecx\n\t"                                                                                         \
  "ja 2f\n\t"                                      /* exponent field 0 or all ones */                              \
  "testb $0x80, 23(%rsp)\n\t"                                                                                      \
  "jz 3f\n\t"                                      /* no integer bit: an unnormal, rejected */                     \
  "addl %edi, %ecx\n\t"                            /* scaled exponent - 1 */                                       \
  "cmpl $0x7ffd, %ecx\n\t"                                                                                         \
  "ja 4f\n\t"                                      /* the result leaves the normal range */                        \
  "addl %edi, %eax\n\t"                            /* the common case: the moved word, the sign bit not reached */ \
  "movq 16(%rsp), %xmm0\n\t"                                                                                       \
  "pinsrw $4, %eax, %xmm0\n\t"                                                                                     \
  "movdqa %xmm0, 16(%rsp)\n\t"                                                                                     \
  "fldt 16(%rsp)\n\t"                                                                                              \
  ".cfi_remember_state\n\t"                                                                                        \
  "addq $8, %rsp\n\t"                                                                                              \
  ".cfi_adjust_cfa_offset -8\n\t"                                                                                  \
  "ret\n\t"                                                                                                        \
  ".cfi_restore_state\n\t"                                                                                         \
  "2:\n"                                           /* %ecx is -1 for a zero exponent field, 0x7ffe for all ones */ \
  "movslq %ecx, %rcx\n\t"                                                                                          \
  "sarq $63, %rcx\n\t"                                                                                             \
  "andq 16(%rsp), %rcx\n\t"                        /* the significand under a zero exponent field */               \
  "jnz 5f\n\t"                                     /* a subnormal or pseudo-denormal */                            \
  "3:\n"                                           /* infinities, NaNs, rejected encodings, zeros */               \
  "fldt 16(%rsp)\n\t"                                                                                              \
  ".cfi_remember_state\n\t"                                                                                        \
  "addq $8, %rsp\n\t"                                                                                              \
  ".cfi_adjust_cfa_offset -8\n\t"                                                                                  \
  "ret\n\t"                                                                                                        \
  ".cfi_restore_state\n\t"                                                                                         \
  "5:\n"                                                                                                           \
  "movl $-64, %ecx\n\t"                            /* a subnormal product may round to zero */                     \
  "4:\n"                                           /* FSCALE, then the range test */                               \
  "movl %edi, (%rsp)\n\t"                                                                                          \
  "fildl (%rsp)\n\t"                                                                                               \
  "fldt 16(%rsp)\n\t"                                                                                              \
  "fscale\n\t"                                                                                                     \
  "fstp %st(1)\n\t"                                                                                                \
  "testl %edi, %edi\n\t"                                                                                           \
  "jg 7f\n\t"                                      /* only a positive power can overflow */                        \
  "cmpl $-63, %ecx\n\t"                                                                                            \
  "jge 6f\n\t"                                     /* at least the smallest subnormal: cannot round to zero */     \
  "fldz\n\t"                                                                                                       \
  "fucomip %st(1), %st\n\t"                                                                                        \
  "je 9f\n\t"                                      /* a total underflow */                                         \
  "6:\n"                                                                                                           \
  ".cfi_remember_state\n\t"                                                                                        \
  "addq $8, %rsp\n\t"                                                                                              \
  ".cfi_adjust_cfa_offset -8\n\t"                                                                                  \
  "ret\n\t"                                                                                                        \
  ".cfi_restore_state\n\t"                                                                                         \
  "7:\n"                                                                                                           \
  "fld %st(0)\n\t"                                                                                                 \
  "fabs\n\t"                                                                                                       \
  "movl $0x7f800000, 4(%rsp)\n\t"                  /* +infinity as a float */                                      \
  "flds 4(%rsp)\n\t"                                                                                               \
  "fucomip %st(1), %st\n\t"                                                                                        \
  "fstp %st(0)\n\t"                                                                                                \
  "je 9f\n\t"                                      /* an overflow to an infinity */                                \
  ".cfi_remember_state\n\t"                                                                                        \
  "addq $8, %rsp\n\t"                                                                                              \
  ".cfi_adjust_cfa_offset -8\n\t"                                                                                  \
  "ret\n\t"                                                                                                        \
  ".cfi_restore_state\n\t"                                                                                         \
  "9:\n"                                           /* a range error */                                             \
  "fstp %st(0)\n\t"                                /* the x87 registers are empty across a call */                 \
  "call " LDEXPL_SYMBOL(store_range_error) "\n\t"  /* %rsp is 16-aligned here */                                   \
  "movzwl 24(%rsp), %eax\n\t"                                                                                      \
  "andl $0x8000, %eax\n\t"                                                                                         \
  "shll $16, %eax\n\t"                             /* x's sign as a float's: a zero of that sign */                \
  "cmpl $0, (%rsp)\n\t"                            /* exp, as stored for FILD */                                   \
  "jle 1f\n\t"                                                                                                     \
  "orl $0x7f800000, %eax\n\t"                      /* an infinity after an overflow */                             \
  "1:\n"                                                                                                           \
  "movl %eax, 4(%rsp)\n\t"                                                                                         \
  "flds 4(%rsp)\n\t"                               /* exact as an extended value, and raises nothing */            \
  "addq $8, %rsp\n\t"                                                                                              \
  ".cfi_adjust_cfa_offset -8\n\t"                                                                                  \
  "ret\n\t"
// clang-format on
