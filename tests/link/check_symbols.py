#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The libraries' interface at the object level, one check a function:

- the shared library exports exactly __ldexpl (global) and ldexpl (weak) at one address, both
  under the version node LDEXPL_1.0, and needs only libc.so.6;
- the static library's code calls out to nothing but __errno_location (and what the compiler or
  the build's instrumentation call of their own);
- its only global symbols are the public names, the weak hidden aliases, hidden ones under the
  library's prefix, and what compilers emit of their own;
- neither library makes an aligned vector access to memory that may be a caller's stack, whose
  alignment it has not made itself;
- a library built without IFUNCs carries none;
- where the build is said to keep them free (--no-callee-saved ON: GCC's optimised x86_64
  builds), the scaling functions save no callee-saved register.

Usage: check_symbols.py --shared SO --static A --nm NM --readelf READELF --objdump OBJDUMP
       --ifunc ON|OFF [--gcc-lto ON|OFF] [--instrumentation NAME,NAME...] [--no-callee-saved ON|OFF]
       [--aligned-access-only]   (a sanitized build: the aligned-access check alone)
"""
import argparse
import re
import subprocess
import sys


def output_of(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def exports_exactly_the_two_names(tools, shared, gcc_lto):
    listing = output_of(tools.nm, "-D", "--defined-only", shared)
    exported = re.findall(r"^([0-9a-f]+) ([A-Za-z]) (\S+)$", listing, re.M)
    # GCC's link-time optimisation of the shared library's own link makes the alias a global
    # symbol; the dynamic linker treats both bindings alike.
    alias_bindings = {"W", "T"} if gcc_lto else {"W"}
    strong = [a for a, kind, name in exported if kind == "T" and name == "__ldexpl@@LDEXPL_1.0"]
    alias = [a for a, kind, name in exported if kind in alias_bindings and name == "ldexpl@@LDEXPL_1.0"]
    # llvm-nm names the node twice
    node = [name for _, kind, name in exported if kind == "A" and name in ("LDEXPL_1.0", "LDEXPL_1.0@@LDEXPL_1.0")]
    if len(exported) != 3 or not strong or not alias or not node or strong != alias:
        return (f"the shared library must export exactly __ldexpl (T) and ldexpl ({'/'.join(sorted(alias_bindings))})"
                f" at one address, under the version node LDEXPL_1.0:\n{listing}")
    return None


def needs_libc_alone(tools, shared):
    needed = re.findall(r"\(NEEDED\).*\[(.*)\]", output_of(tools.readelf, "-d", shared))
    if needed != ["libc.so.6"]:
        return f"the shared library must need libc.so.6 alone: {needed}"
    return None


def calls_out_to_errno_alone(tools, static, instrumentation):
    # The archive's members call each other; what counts is what none of them defines.
    undefined = set(re.findall(r"^ +U (\S+)$", output_of(tools.nm, "-u", static), re.M))
    defined = set(re.findall(r"^[0-9a-f]* *[A-Za-z] (\S+)$", output_of(tools.nm, "--defined-only", static), re.M))
    # _GLOBAL_OFFSET_TABLE_: i386 PIC, resolved by the linker. memcpy and memset: the copies and
    # initialisations the compiler makes through the C library where it does not make them in
    # registers (an unoptimised i386 build does). And the runtime of the build's own profiling or
    # instrumentation.
    allowed = {"_GLOBAL_OFFSET_TABLE_", "memcpy", "memset", *instrumentation}
    calls = undefined - defined - allowed
    if calls != {"__errno_location"}:
        return f"the library code must call nothing but __errno_location; it needs: {sorted(calls)}"
    return None


def is_an_expected_global(kind, binding, visibility, name):
    if name == "__ldexpl":
        return binding == "GLOBAL" and visibility == "DEFAULT"
    if name == "ldexpl":
        return visibility == "DEFAULT"
    if name in ("scalbnl", "ldexpf64x", "scalbnf64x"):
        return binding == "WEAK" and visibility == "HIDDEN"
    if name.startswith("__ldexpl_") or name.startswith("__x86.get_pc_thunk."):  # the latter the compiler's own
        return visibility == "HIDDEN"
    # An inline function that an unoptimised build calls rather than inlines: a mangled C++ name,
    # weak (one copy a link) and hidden (no consumer's link binds to it); the standard library's
    # templates (std::) keep the default visibility its headers give them.
    if name.startswith("_ZSt"):
        return binding == "WEAK"
    if name.startswith("_Z"):
        return binding == "WEAK" and visibility == "HIDDEN"
    # GCC's label of a unit's early debug information in an LTO object built with -g: weak,
    # hidden and named after the source file.
    if re.fullmatch(r"[a-z_]+\.cpp\.[0-9a-f]+", name):
        return kind == "NOTYPE" and binding == "WEAK" and visibility == "HIDDEN"
    return False


def defines_public_and_hidden_names_alone(tools, static):
    unexpected = []
    for line in output_of(tools.readelf, "-sW", static).splitlines():
        fields = re.match(r"\s*\d+: [0-9a-f]+ +\d+ (\w+) +(GLOBAL|WEAK) +(\w+) +(\w+) (\S+)$", line)
        if fields is None or fields.group(4) == "UND":
            continue
        kind, binding, visibility, _, name = fields.groups()
        if not is_an_expected_global(kind, binding, visibility, name):
            unexpected.append(line.strip())
    if unexpected:
        return ("the archive defines global symbols other than its public names and hidden ones under its own "
                "prefix:\n" + "\n".join(unexpected))
    return None


# Every SSE instruction with a memory operand requires a 16-byte aligned one, but for the
# explicitly unaligned moves and those whose operand is 8 bytes or fewer (scalar ss/sd arithmetic,
# and the listed moves, inserts, extracts and conversions); of the VEX-encoded ones, the aligned
# and non-temporal moves.
UNALIGNED_SSE = re.compile(
    r"(movups|movupd|movdqu|lddqu|movq|movd|movss|movsd|movlps|movhps|movlpd|movhpd|movsldup|movshdup|movddup"
    r"|pinsr[bwdq]|pextr[bwdq]|extractps|insertps|cvtsi2s[sd]q?l?|cvtt?s[sd]2s[sdi]q?|cvtps2pd|cvtdq2pd"
    r"|cvtpi2p[sd]|u?comis[sd]|pmov[sz]x[bwd][wdq]|[a-z]+s[sd])")
ALIGNED_VEX = re.compile(r"v(movap[sd]|movdqa(32|64)?|movnt[a-z]+)")
MEMORY_OPERAND = re.compile(r"(?:^|,)[^,(%]*\((%\w+)?(?:,%\w+)?(?:,\d)?\)")


def requires_alignment(mnemonic):
    if mnemonic.startswith("v"):
        return ALIGNED_VEX.fullmatch(mnemonic) is not None
    return UNALIGNED_SSE.fullmatch(mnemonic) is None


INSTRUCTION = re.compile(r"^\s*[0-9a-f]+:\s*\t(\S+)\s*(.*)$")  # GNU objdump's and llvm-objdump's alike
FUNCTION = re.compile(r"^[0-9a-f]+ <([^>]+)>:$")
RELOCATION = re.compile(r"^\s*[0-9a-f]+:\s+R_(?:386|X86_64)_(?:PC32|PLT32)\s+([^\s+-]+)")
REALIGNMENT = re.compile(r"\$(?:0xf+f0|-16),%[re]sp")


class Function:
    def __init__(self, name):
        self.name = name
        self.accesses = []  # (the line, whether the stack was realigned before it)
        self.calls = []  # (callee, whether the stack was realigned before the call)
        self.tail_calls = []


def functions_of(code):
    """The functions of a disassembly (GNU objdump's or llvm-objdump's, with relocations), each
    with its aligned vector accesses to memory other than the compiler's constants, and the
    functions it calls and jumps to."""
    functions = {}
    function = None
    realigned, got_registers, pending_got, last = False, set(), None, None
    for line in code.splitlines():
        header = FUNCTION.match(line)
        if header:
            function = functions.setdefault(header.group(1), Function(header.group(1)))
            realigned, got_registers, pending_got, last = False, set(), None, None
            continue
        relocation = RELOCATION.match(line)
        if relocation and last is not None and function is not None:
            # In an object file the target of a call or jump is a relocation, on the line after it.
            target = relocation.group(1)
            if target.startswith("__x86.get_pc_thunk.") and last == "call":
                pending_got = "%e" + target.rsplit(".", 1)[1]
            elif last == "call":
                function.calls.append((target, realigned))
            elif last == "jmp" and target != function.name:
                function.tail_calls.append(target)
            continue
        instruction = INSTRUCTION.match(line)
        if not instruction or function is None:
            continue
        mnemonic = instruction.group(1)
        operands = instruction.group(2).split("#")[0].replace(" ", "").strip()
        previous, last = last, None
        target = re.search(r"<([^>+]+)>$", operands)
        if mnemonic.startswith("call"):
            last = "call"
            if target and target.group(1).startswith("__x86.get_pc_thunk."):
                pending_got = "%e" + target.group(1).rsplit(".", 1)[1]
            elif target and target.group(1) != function.name:
                function.calls.append((target.group(1), realigned))
            continue
        if mnemonic.startswith("jmp"):
            last = "jmp"
            if target and target.group(1) != function.name:
                function.tail_calls.append(target.group(1))
            continue
        if previous == "call" and re.match(r"pop[lq]?$", mnemonic):
            pending_got = operands  # call to the next instruction and pop: the PC, for the GOT
            continue
        if pending_got and mnemonic.startswith("add") and operands.endswith("," + pending_got):
            got_registers.add(pending_got)
            pending_got = None
            continue
        if re.match(r"and[lq]?$", mnemonic) and REALIGNMENT.fullmatch(operands):
            realigned = True
            continue
        if not re.search(r"%[xyz]mm", operands) or not requires_alignment(mnemonic):
            continue
        bases = [m.group(1) for m in MEMORY_OPERAND.finditer(operands)]
        if bases and not all(base == "%rip" or base in got_registers for base in bases):
            function.accesses.append((line.strip(), realigned))
    return functions


def entered_on_an_aligned_stack(functions, known_aligned=frozenset()):
    """The functions every call reaches on a stack of the ABI's alignment: called, and only
    from a function that realigned its stack before the call or was itself entered so (a jump
    to it keeps its caller's stack). The others may be entered on a caller's stack: those no
    function of the library calls (the entry point's targets) and their callees'. A function of
    known_aligned counts as one."""
    callers = {name: [] for name in functions}
    for function in functions.values():
        for callee, realigned in function.calls:
            callers.setdefault(callee, []).append((function.name, realigned))
        for callee in function.tail_calls:
            callers.setdefault(callee, []).append((function.name, False))
    aligned = {name for name, calls in callers.items() if calls} | set(known_aligned)
    changed = True
    while changed:
        changed = False
        for name in list(aligned):
            if name in known_aligned:
                continue
            if not all(realigned or caller in aligned for caller, realigned in callers.get(name, [])):
                aligned.discard(name)
                changed = True
    return aligned


def aligned_stack_accesses(code, known_aligned=frozenset()):
    """The aligned vector accesses of a disassembly to memory that may be a caller's stack:
    whatever its base register, a memory operand is taken for one unless it is the compiler's
    constants (addressed from %rip, or on i386 from a register the function loaded with the
    GOT's address: by the call of a PC thunk, named in the code or by its relocation, or by a
    call to the next instruction and a pop, and the add after it). Such an access is accepted
    after its function realigned its stack pointer, in a function entered on an aligned stack
    only, and in the IFUNC resolver, which the dynamic linker calls on the ABI's alignment.
    Returns them and the functions entered on an aligned stack."""
    functions = functions_of(code)
    aligned = entered_on_an_aligned_stack(functions, known_aligned)
    found = [f"{function.name}: {line}" for function in functions.values() for line, realigned in function.accesses
             if not realigned and function.name not in aligned and not function.name.startswith("__ldexpl_resolve_")]
    return found, aligned


def makes_no_aligned_access_to_a_callers_stack(tools, shared, static):
    # The archive's objects are compiled from the same sources as the shared library's, with no
    # relocation resolved: where a call in them names no function, the shared library's calls
    # tell which functions are entered on an aligned stack.
    failures = []
    found, aligned = aligned_stack_accesses(output_of(tools.objdump, "-dr", "--no-show-raw-insn", shared))
    if found:
        failures.append(f"{shared} makes aligned vector accesses to memory it has not aligned:\n" + "\n".join(found))
    found, _ = aligned_stack_accesses(output_of(tools.objdump, "-dr", "--no-show-raw-insn", static), aligned)
    if found:
        failures.append(f"{static} makes aligned vector accesses to memory it has not aligned:\n" + "\n".join(found))
    return "\n".join(failures) or None


SCALING_FUNCTION = re.compile(r"^(?!__ldexpl_resolve_).*(?:scale_outside_common_case|scale_by_fscale|^__ldexpl_scale_)")
CALLEE_SAVED = r"%(?:rbx|rbp|r1[2-5])"
SAVE = re.compile(rf"push[q]?\s+{CALLEE_SAVED}$|mov[q]?\s+{CALLEE_SAVED},-?(?:0x[0-9a-f]+)?\(%rsp\)$")


def callee_saved_register_saves(code):
    """The instructions of a disassembly's scaling functions (the ones the entry jumps to, the
    IFUNC's six and the FSCALE path's, with their cold parts) that save a callee-saved register:
    a push, or a store to the stack. The resolver and the function that asks CPUID, which writes
    %rbx, are not scaling functions. Returns them and the scaling functions judged."""
    found, judged = [], set()
    function = None
    for line in code.splitlines():
        header = FUNCTION.match(line)
        if header:
            function = header.group(1)
            if SCALING_FUNCTION.search(function):
                judged.add(function)
            continue
        instruction = INSTRUCTION.match(line)
        if not instruction or function is None or not SCALING_FUNCTION.search(function):
            continue
        operands = instruction.group(2).split("#")[0].replace(" ", "").strip()
        if SAVE.match(f"{instruction.group(1)} {operands}"):
            found.append(f"{function}: {line.strip()}")
    return found, judged


def saves_no_callee_saved_register(tools, shared):
    found, judged = callee_saved_register_saves(output_of(tools.objdump, "-d", "--no-show-raw-insn", shared))
    if not judged:
        return f"{shared}: no scaling function found by name"
    if found:
        return f"{shared}: the scaling functions save callee-saved registers:\n" + "\n".join(found)
    return None


def carries_no_ifunc(tools, library):
    if re.search("IFUNC|IRELATIV", output_of(tools.readelf, "-sW", "-r", library)):
        return f"{library}, built without IFUNCs, carries an IFUNC symbol or an IRELATIVE relocation"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--shared", "--static", "--nm", "--readelf", "--objdump"):
        parser.add_argument(option, required=True)
    parser.add_argument("--ifunc", choices=("ON", "OFF"), required=True)
    parser.add_argument("--gcc-lto", choices=("ON", "OFF"), default="OFF")
    parser.add_argument("--instrumentation", default="", help="the names the build's instrumentation calls, comma-separated")
    parser.add_argument("--no-callee-saved", choices=("ON", "OFF"), default="OFF")
    parser.add_argument("--aligned-access-only", action="store_true",
                        help="the aligned-access check alone (a sanitized build, whose runtime the code calls)")
    arguments = parser.parse_args()
    if arguments.aligned_access_only:
        failure = makes_no_aligned_access_to_a_callers_stack(arguments, arguments.shared, arguments.static)
        if failure:
            print(failure, file=sys.stderr)
        return 1 if failure else 0
    instrumentation = [name for name in arguments.instrumentation.split(",") if name]
    failures = [
        exports_exactly_the_two_names(arguments, arguments.shared, arguments.gcc_lto == "ON"),
        needs_libc_alone(arguments, arguments.shared),
        calls_out_to_errno_alone(arguments, arguments.static, instrumentation),
        defines_public_and_hidden_names_alone(arguments, arguments.static),
    ]
    failures.append(makes_no_aligned_access_to_a_callers_stack(arguments, arguments.shared, arguments.static))
    if arguments.no_callee_saved == "ON":
        failures.append(saves_no_callee_saved_register(arguments, arguments.shared))
    for library in (arguments.shared, arguments.static):
        if arguments.ifunc == "OFF":
            failures.append(carries_no_ifunc(arguments, library))
    failures = [failure for failure in failures if failure]
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
