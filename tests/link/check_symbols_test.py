#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The aligned-access judgement of check_symbols.py on small disassemblies: an aligned vector
access counts whatever register addresses it, but not the compiler's constants or a stack the
function realigned."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_symbols import aligned_stack_accesses  # noqa: E402


def disassembly(function, *instructions):
    lines = [f"0000000000001000 <{function}>:"]
    lines += [f"    {0x1000 + 4 * i:x}:\t{instruction}" for i, instruction in enumerate(instructions)]
    return "\n".join(lines)


class AlignedAccesses(unittest.TestCase):
    def test_an_aligned_access_counts_whatever_register_addresses_it(self):
        for operand in ("0x10(%rsp)", "-0x20(%rbp)", "(%rax)", "0x8(%rdi,%rcx,2)", "(,%eax,4)", "0x40(%esp)"):
            with self.subTest(operand=operand):
                self.assertEqual(len(aligned_stack_accesses(disassembly("f", f"movaps %xmm0,{operand}"))), 1)
                self.assertEqual(len(aligned_stack_accesses(disassembly("f", f"pxor   {operand},%xmm1"))), 1)
                self.assertEqual(len(aligned_stack_accesses(disassembly("f", f"vmovdqa %ymm0,{operand}"))), 1)

    def test_unaligned_and_narrow_accesses_and_registers_alone_do_not_count(self):
        for instruction in ("movdqu %xmm0,0x10(%rsp)", "movq   0x8(%rsp),%xmm0", "movss  (%rax),%xmm1",
                            "addsd  0x8(%rdi),%xmm0", "vmovups %ymm0,(%rsp)", "vpaddd 0x20(%rsp),%ymm1,%ymm1",
                            "movaps %xmm1,%xmm0", "cvtsi2sd %eax,%xmm0"):
            with self.subTest(instruction=instruction):
                self.assertEqual(aligned_stack_accesses(disassembly("f", instruction)), [])

    def test_the_compilers_constants_do_not_count(self):
        self.assertEqual(aligned_stack_accesses(disassembly("f", "movaps 0x1234(%rip),%xmm0")), [])
        got = disassembly("f", "call   1100 <__x86.get_pc_thunk.bx>", "add    $0x2e8f,%ebx",
                          "movaps -0x1f30(%ebx),%xmm0", "movaps %xmm0,(%esp)")
        self.assertEqual(len(aligned_stack_accesses(got)), 1, "the stack still counts beside the GOT")
        not_got = disassembly("f", "call   1100 <somewhere>", "add    $0x2e8f,%ebx", "movaps -0x1f30(%ebx),%xmm0")
        self.assertEqual(len(aligned_stack_accesses(not_got)), 1, "only a PC thunk's register holds the GOT")

    def test_a_realigned_function_and_the_resolver_may_make_them(self):
        realigned = disassembly("f", "and    $0xfffffffffffffff0,%rsp", "movaps %xmm0,0x10(%rsp)")
        self.assertEqual(aligned_stack_accesses(realigned), [])
        self.assertEqual(aligned_stack_accesses(disassembly("__ldexpl_resolve_x", "movaps %xmm0,(%rsp)")), [])
        before = disassembly("f", "movaps %xmm0,0x10(%rsp)", "and    $0xfffffff0,%esp")
        self.assertEqual(len(aligned_stack_accesses(before)), 1, "an access before the realignment counts")
        self.assertEqual(len(aligned_stack_accesses(realigned + "\n" + disassembly("g", "movaps %xmm0,(%rsp)"))), 1,
                         "the realignment holds in its own function alone")


if __name__ == "__main__":
    unittest.main()
