// SPDX-License-Identifier: MIT
// The scaling of every finite, non-zero x that the entry point does not take itself, as the
// entry point reaches it: by a jump, with the arguments where the caller put them.
#pragma once

// x as the caller passed it, in memory: both ABIs pass a structure that holds a long double where
// they pass a long double. A long double parameter would be copied by clang through the x87 (FLD,
// FSTP, FWAIT) before anything else runs; taken as a structure, x is read in place, as bits.
struct PassedExtended {
  long double value;
};

extern "C" [[gnu::visibility("hidden")]] long double __ldexpl_scale_outside_common_case(PassedExtended x,
                                                                                        int exp) noexcept;
