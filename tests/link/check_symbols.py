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
- a library built without IFUNCs carries none.

Usage: check_symbols.py --shared SO --static A --nm NM --readelf READELF --objdump OBJDUMP
       --ifunc ON|OFF [--gcc-lto ON|OFF] [--instrumentation NAME,NAME...]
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


def aligned_stack_accesses(code):
    """The aligned vector accesses of a disassembly to memory that may be a caller's stack:
    whatever its base register, a memory operand is taken for one unless it is the compiler's
    constants (addressed from %rip, or on i386 from a register the function loaded with the GOT's
    address by the call of a PC thunk and the add after it). Such an access is accepted in a
    function that realigns its stack pointer before it, and in the IFUNC resolver, which the
    dynamic linker calls on the ABI's alignment."""
    found = []
    function, realigned, got_registers, thunk_register = "", False, set(), None
    for line in code.splitlines():
        header = re.match(r"^[0-9a-f]+ <([^>]+)>:$", line)
        if header:
            function, realigned, got_registers, thunk_register = header.group(1), False, set(), None
            continue
        instruction = re.match(r"^\s*[0-9a-f]+:\t(\S+)\s*(.*)$", line)
        if not instruction:
            continue
        mnemonic, operands = instruction.group(1), instruction.group(2).split("#")[0].strip()
        thunk = re.search(r"<__x86\.get_pc_thunk\.(\w\w)>", operands)
        if mnemonic.startswith("call") and thunk:
            thunk_register = "%e" + thunk.group(1)
            continue
        if thunk_register and mnemonic.startswith("add") and operands.endswith("," + thunk_register):
            got_registers.add(thunk_register)
        thunk_register = None
        if re.match(r"and[lq]?$", mnemonic) and re.fullmatch(r"\$0xf+f0,%[re]sp", operands):
            realigned = True
            continue
        if "%xmm" not in operands and "%ymm" not in operands and "%zmm" not in operands:
            continue
        bases = [m.group(1) for m in MEMORY_OPERAND.finditer(operands)]
        if not bases or all(base == "%rip" or base in got_registers for base in bases):
            continue
        if requires_alignment(mnemonic) and not realigned and not function.startswith("__ldexpl_resolve_"):
            found.append(f"{function}: {line.strip()}")
    return found


def makes_no_aligned_access_to_a_callers_stack(tools, library):
    found = aligned_stack_accesses(output_of(tools.objdump, "-d", "--no-show-raw-insn", library))
    if found:
        return f"{library} makes aligned vector accesses to memory it has not aligned:\n" + "\n".join(found)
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
    arguments = parser.parse_args()
    instrumentation = [name for name in arguments.instrumentation.split(",") if name]
    failures = [
        exports_exactly_the_two_names(arguments, arguments.shared, arguments.gcc_lto == "ON"),
        needs_libc_alone(arguments, arguments.shared),
        calls_out_to_errno_alone(arguments, arguments.static, instrumentation),
        defines_public_and_hidden_names_alone(arguments, arguments.static),
    ]
    for library in (arguments.shared, arguments.static):
        failures.append(makes_no_aligned_access_to_a_callers_stack(arguments, library))
        if arguments.ifunc == "OFF":
            failures.append(carries_no_ifunc(arguments, library))
    failures = [failure for failure in failures if failure]
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
