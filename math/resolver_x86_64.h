// SPDX-License-Identifier: MIT
// The x86_64 IFUNC resolver's assembly: CPUID's words read into a frame of its own, the choice of
// a scaling function made from them, and that function's address taken from a table of offsets.
// The choice is a function of its own, which the tests also build and check against the decisions
// of math/flag_raising_choice.h for a table of CPUs.
#pragma once

#include <cstddef>

#include "math/flag_raising_choice.h"

// What the choice returns: the index of the scaling function, twice the Way's value, plus one
// where FSCALE scales the results outside the normal range. The table the index selects follows
// that order.
static_assert(static_cast<int>(flag_raising::Way::in_x87_status_word) == 0 &&
                  static_cast<int>(flag_raising::Way::by_x87_arithmetic) == 1 &&
                  static_cast<int>(flag_raising::Way::in_mxcsr) == 2,
              "the choice's indices follow the Way's values");

// The vendor strings as leaf 0 gives them (EBX, EDX, ECX), and the bits read of leaf 1.
#define LDEXPL_AMD_EBX "0x68747541"   /* "Auth" */
#define LDEXPL_AMD_EDX "0x69746e65"   /* "enti" */
#define LDEXPL_AMD_ECX "0x444d4163"   /* "cAMD" */
#define LDEXPL_HYGON_EBX "0x6f677948" /* "Hygo" */
#define LDEXPL_HYGON_EDX "0x6e65476e" /* "nGen" */
#define LDEXPL_HYGON_ECX "0x656e6975" /* "uine" */
#define LDEXPL_SSE_BIT "0x2000000"
static_assert(flag_raising::four_characters("Auth") == 0x68747541 &&
              flag_raising::four_characters("enti") == 0x69746e65 &&
              flag_raising::four_characters("cAMD") == 0x444d4163 &&
              flag_raising::four_characters("Hygo") == 0x6f677948 &&
              flag_raising::four_characters("nGen") == 0x6e65476e &&
              flag_raising::four_characters("uine") == 0x656e6975 && flag_raising::SSE_BIT == 0x2000000);

// The words' places in flag_raising::CpuidWords, as the choice reads them.
static_assert(offsetof(flag_raising::CpuidWords, max_leaf) == 0 &&
              offsetof(flag_raising::CpuidWords, vendor_ebx) == 4 &&
              offsetof(flag_raising::CpuidWords, vendor_edx) == 8 &&
              offsetof(flag_raising::CpuidWords, vendor_ecx) == 12 &&
              offsetof(flag_raising::CpuidWords, features_edx) == 16 &&
              offsetof(flag_raising::CpuidWords, signature_eax) == 20 && sizeof(flag_raising::CpuidWords) == 24);

// unsigned name(const flag_raising::CpuidWords* words): the index for the CPU the words describe,
// decided as way_for and fscale_scales_outside_the_normal_range decide. Uses %rax, %rcx, %rdx.
// clang-format off
#define LDEXPL_SCALING_CHOICE_FUNCTION(name) \
  ".p2align 4\n\t"                                                                                       \
  ".globl " name "\n\t"                                                                                  \
  ".hidden " name "\n\t"                                                                                 \
  ".type " name ", @function\n"                                                                          \
  name ":\n\t"                                                                                           \
  ".cfi_startproc\n\t"                                                                                   \
  "movl 4(%rdi), %eax\n\t"                                                                               \
  "movl 8(%rdi), %ecx\n\t"                                                                               \
  "movl 12(%rdi), %edx\n\t"                                                                              \
  "cmpl $" LDEXPL_AMD_EBX ", %eax\n\t"                                                                   \
  "jne 1f\n\t"                                                                                           \
  "cmpl $" LDEXPL_AMD_EDX ", %ecx\n\t"                                                                   \
  "jne 1f\n\t"                                                                                           \
  "cmpl $" LDEXPL_AMD_ECX ", %edx\n\t"                                                                   \
  "jne 1f\n\t"                                                                                           \
  "movl $2, %eax\n\t"                              /* AMD: by x87 arithmetic */                          \
  "cmpl $1, (%rdi)\n\t"                                                                                  \
  "jb 3f\n\t"                                      /* no leaf 1: no family */                            \
  "movl 20(%rdi), %ecx\n\t"                                                                              \
  "movl %ecx, %edx\n\t"                                                                                  \
  "shrl $8, %ecx\n\t"                                                                                    \
  "andl $15, %ecx\n\t"                             /* the base family */                                 \
  "cmpl $15, %ecx\n\t"                                                                                   \
  "jne 3f\n\t"                                     /* below 15: no extended family, not 25 or 26 */      \
  "shrl $20, %edx\n\t"                                                                                   \
  "movzbl %dl, %edx\n\t"                                                                                 \
  "addl %edx, %ecx\n\t"                            /* the family */                                      \
  "subl $25, %ecx\n\t"                                                                                   \
  "cmpl $1, %ecx\n\t"                                                                                    \
  "ja 3f\n\t"                                      /* neither 25 nor 26 */                               \
  "orl $1, %eax\n\t"                               /* FSCALE outside the normal range */                 \
  "3:\n\t"                                                                                               \
  "ret\n\t"                                                                                              \
  "1:\n\t"                                                                                               \
  "cmpl $" LDEXPL_HYGON_EBX ", %eax\n\t"                                                                 \
  "jne 2f\n\t"                                                                                           \
  "cmpl $" LDEXPL_HYGON_EDX ", %ecx\n\t"                                                                 \
  "jne 2f\n\t"                                                                                           \
  "cmpl $" LDEXPL_HYGON_ECX ", %edx\n\t"                                                                 \
  "jne 2f\n\t"                                                                                           \
  "movl $2, %eax\n\t"                              /* Hygon: by x87 arithmetic */                        \
  "ret\n\t"                                                                                              \
  "2:\n\t"                                                                                               \
  "xorl %eax, %eax\n\t"                            /* no SSE: in the x87 status word */                  \
  "cmpl $1, (%rdi)\n\t"                                                                                  \
  "jb 3b\n\t"                                                                                            \
  "testl $" LDEXPL_SSE_BIT ", 16(%rdi)\n\t"                                                              \
  "jz 3b\n\t"                                                                                            \
  "movl $4, %eax\n\t"                              /* SSE: in MXCSR */                                   \
  "ret\n\t"                                                                                              \
  ".cfi_endproc\n\t"                                                                                     \
  ".size " name ", . - " name "\n\t"

// The resolver's body: the words in 24 bytes of its frame (leaf 1's zero without it), the choice,
// and the chosen function's address, the table's own plus the offset it holds. CPUID writes %rbx,
// which the resolver saves.
#define LDEXPL_RESOLVER_BODY(choice, table) \
  "pushq %rbx\n\t"                                                                                       \
  ".cfi_adjust_cfa_offset 8\n\t"                                                                         \
  ".cfi_offset %rbx, -16\n\t"                                                                            \
  "subq $32, %rsp\n\t"                                                                                   \
  ".cfi_adjust_cfa_offset 32\n\t"                                                                        \
  "xorl %eax, %eax\n\t"                                                                                  \
  "xorl %ecx, %ecx\n\t"                                                                                  \
  "cpuid\n\t"                                                                                            \
  "movl %eax, (%rsp)\n\t"                                                                                \
  "movl %ebx, 4(%rsp)\n\t"                                                                               \
  "movl %edx, 8(%rsp)\n\t"                                                                               \
  "movl %ecx, 12(%rsp)\n\t"                                                                              \
  "movq $0, 16(%rsp)\n\t"                                                                                \
  "testl %eax, %eax\n\t"                                                                                 \
  "jz 1f\n\t"                                                                                            \
  "movl $1, %eax\n\t"                                                                                    \
  "xorl %ecx, %ecx\n\t"                                                                                  \
  "cpuid\n\t"                                                                                            \
  "movl %edx, 16(%rsp)\n\t"                                                                              \
  "movl %eax, 20(%rsp)\n\t"                                                                              \
  "1:\n\t"                                                                                               \
  "movq %rsp, %rdi\n\t"                                                                                  \
  "call " choice "\n\t"                                                                                  \
  "leaq " table "(%rip), %rdx\n\t"                                                                       \
  "movslq (%rdx,%rax,4), %rax\n\t"                                                                       \
  "addq %rdx, %rax\n\t"                                                                                  \
  "addq $32, %rsp\n\t"                                                                                   \
  ".cfi_adjust_cfa_offset -32\n\t"                                                                       \
  "popq %rbx\n\t"                                                                                        \
  ".cfi_adjust_cfa_offset -8\n\t"                                                                        \
  ".cfi_restore %rbx\n\t"                                                                                \
  "ret\n\t"
// clang-format on

// Called indirectly by the dynamic linker: a landing pad in a build for indirect-branch tracking.
#if defined(__CET__) && (__CET__ & 1) != 0
#define LDEXPL_RESOLVER_LANDING_PAD "endbr64\n\t"
#else
#define LDEXPL_RESOLVER_LANDING_PAD ""
#endif
