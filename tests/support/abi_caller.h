// SPDX-License-Identifier: MIT
// A caller written in assembly, for the tests of what the ABI asks of a callee: it calls the
// function with every callee-saved register holding a pattern and the stack pointer a chosen
// number of bytes off the ABI's 16-byte alignment, and reads back what the callee left.
#pragma once

#include <array>
#include <cstdint>

namespace testing_support {

#if defined(__x86_64__)
inline constexpr std::array<const char*, 6> CALLEE_SAVED{"rbx", "rbp", "r12", "r13", "r14", "r15"};
inline constexpr std::array<std::uintptr_t, 6> CALLEE_SAVED_PATTERNS{0x1b1b1b1b1b1b1b1b, 0x2c2c2c2c2c2c2c2c,
                                                                     0x3d3d3d3d3d3d3d3d, 0x4e4e4e4e4e4e4e4e,
                                                                     0x5f5f5f5f5f5f5f5f, 0x6a6a6a6a6a6a6a6a};
// The misalignments a caller's stack pointer can have at the call: a multiple of the slot size.
inline constexpr std::array<int, 2> STACK_MISALIGNMENTS{0, 8};
#else
inline constexpr std::array<const char*, 4> CALLEE_SAVED{"ebx", "esi", "edi", "ebp"};
inline constexpr std::array<std::uintptr_t, 4> CALLEE_SAVED_PATTERNS{0x1b1b1b1b, 0x2c2c2c2c, 0x3d3d3d3d, 0x4e4e4e4e};
inline constexpr std::array<int, 4> STACK_MISALIGNMENTS{0, 4, 8, 12};
#endif

// What the callee left: the callee-saved registers in the order of CALLEE_SAVED, and the stack
// pointer at the call and after the return.
struct CalleeLeft {
  std::array<std::uintptr_t, CALLEE_SAVED.size()> registers;
  std::uintptr_t stack_pointer_before;
  std::uintptr_t stack_pointer_after;
};

using CalledScaling = long double (*)(long double x, int exp) noexcept;

// scale(*x, exp) with the callee-saved registers holding CALLEE_SAVED_PATTERNS and the stack
// pointer `misalignment` bytes below a 16-byte boundary at the call instruction; *left is written
// after the return, and the caller's own registers are restored before this returns.
extern "C" long double call_as_an_abi_caller(CalledScaling scale, const long double* x, int exp, int misalignment,
                                             CalleeLeft* left) noexcept;

}  // namespace testing_support
