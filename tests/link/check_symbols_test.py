#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The judgements of check_symbols.py on small disassemblies, as GNU objdump and llvm-objdump
write them: an aligned vector access counts whatever register addresses it, but not the
compiler's constants, nor a stack its function realigned or is entered on only aligned; a scaling
function's push or stack store of a callee-saved register counts, the resolver's does not."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_symbols import aligned_stack_accesses, callee_saved_register_saves  # noqa: E402


def disassembly(function, *instructions, llvm=False):
    """A function as GNU objdump writes it, or llvm-objdump (a tab after the mnemonic, a space
    after each comma); a line starting with a tab is a relocation, as written under -r."""
    lines = [f"0000000000001000 <{function}>:"]
    for i, instruction in enumerate(instructions):
        if instruction.startswith("\t"):
            lines.append(f"\t\t\t{0x1000 + 4 * i:x}: {instruction.strip()}")
            continue
        if llvm:
            mnemonic, _, operands = instruction.partition(" ")
            instruction = mnemonic + "\t" + operands.strip().replace(",", ", ")
        lines.append(f"    {0x1000 + 4 * i:x}:{'      ' if llvm else ''}\t{instruction}")
    return "\n".join(lines)


def flagged(*functions, known_aligned=frozenset()):
    return aligned_stack_accesses("\n".join(functions), known_aligned)[0]


class AlignedAccesses(unittest.TestCase):
    def test_an_aligned_access_counts_whatever_register_addresses_it(self):
        for operand in ("0x10(%rsp)", "-0x20(%rbp)", "(%rax)", "0x8(%rdi,%rcx,2)", "(,%eax,4)", "0x40(%esp)"):
            for llvm in (False, True):
                with self.subTest(operand=operand, llvm=llvm):
                    self.assertEqual(len(flagged(disassembly("f", f"movaps %xmm0,{operand}", llvm=llvm))), 1)
                    self.assertEqual(len(flagged(disassembly("f", f"pxor {operand},%xmm1", llvm=llvm))), 1)
                    self.assertEqual(len(flagged(disassembly("f", f"vmovdqa %ymm0,{operand}", llvm=llvm))), 1)

    def test_unaligned_and_narrow_accesses_and_registers_alone_do_not_count(self):
        for instruction in ("movdqu %xmm0,0x10(%rsp)", "movq 0x8(%rsp),%xmm0", "movss (%rax),%xmm1",
                            "addsd 0x8(%rdi),%xmm0", "vmovups %ymm0,(%rsp)", "vpaddd 0x20(%rsp),%ymm1,%ymm1",
                            "vmovdqu8 %xmm0,0x10(%esp)", "movaps %xmm1,%xmm0", "cvtsi2sd %eax,%xmm0"):
            with self.subTest(instruction=instruction):
                self.assertEqual(flagged(disassembly("f", instruction)), [])

    def test_the_compilers_constants_do_not_count(self):
        self.assertEqual(flagged(disassembly("f", "movaps 0x1234(%rip),%xmm0")), [])
        thunk = disassembly("f", "call 1100 <__x86.get_pc_thunk.bx>", "add $0x2e8f,%ebx",
                            "movaps -0x1f30(%ebx),%xmm0", "movaps %xmm0,(%esp)")
        self.assertEqual(len(flagged(thunk)), 1, "the stack still counts beside the GOT")
        in_an_object = disassembly("f", "call 58 <f+0x8>", "\tR_386_PC32\t__x86.get_pc_thunk.di", "add $0x2,%edi",
                                   "\tR_386_GOTPC\t_GLOBAL_OFFSET_TABLE_", "vmovdqa 0x0(%edi),%xmm1",
                                   "\tR_386_GOTOFF\t.LC1")
        self.assertEqual(flagged(in_an_object), [], "an object file names the thunk by relocation")
        pc_by_pop = disassembly("f", "calll 0x100c <f+0xc>", "popl %ebx", "addl $0x2e8f,%ebx",
                                "movaps -0x1f30(%ebx),%xmm0", llvm=True)
        self.assertEqual(flagged(pc_by_pop), [], "clang's call to the next instruction and pop")
        not_got = disassembly("f", "call 1100 <somewhere>", "add $0x2e8f,%ebx", "movaps -0x1f30(%ebx),%xmm0")
        self.assertEqual(len(flagged(not_got)), 1, "only the PC holds the GOT")

    def test_a_realigned_function_and_the_resolver_may_make_them(self):
        realigned = disassembly("f", "and $0xfffffffffffffff0,%rsp", "movaps %xmm0,0x10(%rsp)")
        self.assertEqual(flagged(realigned), [])
        self.assertEqual(flagged(disassembly("f", "andq $-16,%rsp", "movaps %xmm0,16(%rsp)", llvm=True)), [])
        self.assertEqual(flagged(disassembly("__ldexpl_resolve_x", "movaps %xmm0,(%rsp)")), [])
        before = disassembly("f", "movaps %xmm0,0x10(%rsp)", "and $0xfffffff0,%esp")
        self.assertEqual(len(flagged(before)), 1, "an access before the realignment counts")
        self.assertEqual(len(flagged(realigned, disassembly("g", "movaps %xmm0,(%rsp)"))), 1,
                         "the realignment holds in its own function alone")

    def test_a_function_called_only_from_aligned_stacks_may_make_them(self):
        helper = disassembly("helper", "movaps %xmm0,-0x30(%rbp)")
        realigning_caller = disassembly("f", "and $0xfffffffffffffff0,%rsp", "call 2000 <helper>")
        self.assertEqual(flagged(realigning_caller, helper), [])
        unaligned_caller = disassembly("g", "call 2000 <helper>")
        self.assertEqual(len(flagged(realigning_caller, unaligned_caller, helper)), 1, "one caller off alignment")
        tail_call = disassembly("f", "and $0xfffffffffffffff0,%rsp", "jmp 2000 <helper>")
        self.assertEqual(len(flagged(tail_call, helper)), 1, "a jump keeps its caller's entry stack")
        through_an_aligned_function = disassembly("middle", "call 3000 <helper>")
        self.assertEqual(flagged(disassembly("f", "and $0xfffffffffffffff0,%rsp", "call 4000 <middle>"),
                                 through_an_aligned_function, helper), [])
        self.assertEqual(len(flagged(helper)), 1, "a function no one calls is entered on a caller's stack")
        self.assertEqual(flagged(helper, known_aligned={"helper"}), [])


SCALING = "_ZN12_GLOBAL__N_125scale_outside_common_caseIL_ZN11environment12_GLOBAL__N_114raise_in_mxcsrEjELb0EEEe14PassedExtendedi"


class CalleeSavedRegisters(unittest.TestCase):
    def test_a_scaling_functions_save_counts_by_push_or_store(self):
        for function in (SCALING, SCALING + ".cold", "_ZN7scaling12_GLOBAL__N_115scale_by_fscaleERKei",
                         "__ldexpl_scale_outside_common_case", "__ldexpl_scale_subnormal_argument"):
            for save in ("push %rbx", "push %rbp", "push %r12", "push %r15", "mov %rbx,0x18(%rsp)",
                         "mov %r14,(%rsp)", "mov %rbp,-0x8(%rsp)"):
                for llvm in (False, True):
                    with self.subTest(function=function, save=save, llvm=llvm):
                        found, judged = callee_saved_register_saves(disassembly(function, save, "ret", llvm=llvm))
                        self.assertEqual(len(found), 1)
                        self.assertEqual(judged, {function})

    def test_other_registers_other_stores_and_other_functions_do_not_count(self):
        for save in ("push %rax", "push %r11", "mov %rbx,%rax", "mov %rax,0x18(%rsp)", "mov 0x18(%rsp),%rbx",
                     "mov %rbx,(%rdi)"):
            with self.subTest(save=save):
                self.assertEqual(callee_saved_register_saves(disassembly(SCALING, save))[0], [])
        for function in ("__ldexpl_resolve_scale_outside_common_case", "_ZN8this_cpu12_GLOBAL__N_13askEv",
                         "__do_global_dtors_aux", "__ldexpl"):
            with self.subTest(function=function):
                self.assertEqual(callee_saved_register_saves(disassembly(function, "push %rbx")), ([], set()))


if __name__ == "__main__":
    unittest.main()
