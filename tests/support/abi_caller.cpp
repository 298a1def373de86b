// SPDX-License-Identifier: MIT
#include "tests/support/abi_caller.h"

#include <cstddef>

namespace testing_support {

// The assembly below writes CalleeLeft at these offsets.
static_assert(offsetof(CalleeLeft, stack_pointer_before) == CALLEE_SAVED.size() * sizeof(std::uintptr_t));
static_assert(offsetof(CalleeLeft, stack_pointer_after) == (CALLEE_SAVED.size() + 1) * sizeof(std::uintptr_t));

// Below the realigned, misaligned stack pointer: the argument area (x, and on i386 exp), then
// the caller's stack pointer and `left`, where the call leaves them if it keeps the stack pointer.
extern "C" [[gnu::naked, gnu::no_instrument_function]] long double call_as_an_abi_caller(
    CalledScaling /*scale*/, const long double* /*x*/, int /*exp*/, int /*misalignment*/,
    CalleeLeft* /*left*/) noexcept {
#if defined(__x86_64__)
  // scale in %rdi, x in %rsi, exp in %edx, misalignment in %ecx, left in %r8; x is passed in 16
  // bytes of stack.
  __asm__(
      "pushq %rbx\n\t"
      "pushq %rbp\n\t"
      "pushq %r12\n\t"
      "pushq %r13\n\t"
      "pushq %r14\n\t"
      "pushq %r15\n\t"
      "movq %rsp, %rax\n\t"
      "andq $-16, %rsp\n\t"
      "movslq %ecx, %rcx\n\t"
      "subq %rcx, %rsp\n\t"
      "pushq %r8\n\t"
      "pushq %rax\n\t"
      "subq $16, %rsp\n\t"
      "movq (%rsi), %rax\n\t"
      "movq %rax, (%rsp)\n\t"
      "movq 8(%rsi), %rax\n\t"
      "movq %rax, 8(%rsp)\n\t"
      "movq %rsp, 48(%r8)\n\t"
      "movq %rdi, %r11\n\t"
      "movl %edx, %edi\n\t"
      "movabsq $0x1b1b1b1b1b1b1b1b, %rbx\n\t"
      "movabsq $0x2c2c2c2c2c2c2c2c, %rbp\n\t"
      "movabsq $0x3d3d3d3d3d3d3d3d, %r12\n\t"
      "movabsq $0x4e4e4e4e4e4e4e4e, %r13\n\t"
      "movabsq $0x5f5f5f5f5f5f5f5f, %r14\n\t"
      "movabsq $0x6a6a6a6a6a6a6a6a, %r15\n\t"
      "callq *%r11\n\t"
      "movq 24(%rsp), %rax\n\t"
      "movq %rbx, (%rax)\n\t"
      "movq %rbp, 8(%rax)\n\t"
      "movq %r12, 16(%rax)\n\t"
      "movq %r13, 24(%rax)\n\t"
      "movq %r14, 32(%rax)\n\t"
      "movq %r15, 40(%rax)\n\t"
      "movq %rsp, 56(%rax)\n\t"
      "movq 16(%rsp), %rsp\n\t"
      "popq %r15\n\t"
      "popq %r14\n\t"
      "popq %r13\n\t"
      "popq %r12\n\t"
      "popq %rbp\n\t"
      "popq %rbx\n\t"
      "ret");
#else
  // Every argument on the stack, at 20(%esp) and up once the registers are pushed; x is passed in
  // 12 bytes, exp after it.
  __asm__(
      "pushl %ebp\n\t"
      "pushl %ebx\n\t"
      "pushl %esi\n\t"
      "pushl %edi\n\t"
      "movl %esp, %eax\n\t"
      "andl $-16, %esp\n\t"
      "subl 32(%eax), %esp\n\t"
      "subl $8, %esp\n\t"
      "pushl 36(%eax)\n\t"
      "pushl %eax\n\t"
      "subl $16, %esp\n\t"
      "movl 24(%eax), %ecx\n\t"
      "movl (%ecx), %edx\n\t"
      "movl %edx, (%esp)\n\t"
      "movl 4(%ecx), %edx\n\t"
      "movl %edx, 4(%esp)\n\t"
      "movl 8(%ecx), %edx\n\t"
      "movl %edx, 8(%esp)\n\t"
      "movl 28(%eax), %ecx\n\t"
      "movl %ecx, 12(%esp)\n\t"
      "movl 36(%eax), %ecx\n\t"
      "movl %esp, 16(%ecx)\n\t"
      "movl 20(%eax), %edx\n\t"
      "movl $0x1b1b1b1b, %ebx\n\t"
      "movl $0x2c2c2c2c, %esi\n\t"
      "movl $0x3d3d3d3d, %edi\n\t"
      "movl $0x4e4e4e4e, %ebp\n\t"
      "calll *%edx\n\t"
      "movl 20(%esp), %eax\n\t"
      "movl %ebx, (%eax)\n\t"
      "movl %esi, 4(%eax)\n\t"
      "movl %edi, 8(%eax)\n\t"
      "movl %ebp, 12(%eax)\n\t"
      "movl %esp, 20(%eax)\n\t"
      "movl 16(%esp), %esp\n\t"
      "popl %edi\n\t"
      "popl %esi\n\t"
      "popl %ebx\n\t"
      "popl %ebp\n\t"
      "ret");
#endif
}

}  // namespace testing_support
