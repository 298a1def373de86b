// SPDX-License-Identifier: MIT
// The floors of the benchmark: the same signature as __ldexpl, doing no work, only the exponent
// move of a normal result, or only FSCALE.
#pragma once

extern "C" {
[[gnu::noinline]] long double identity_floor(long double x, int exp) noexcept;
[[gnu::noinline]] long double limit_floor(long double x, int exp) noexcept;
[[gnu::noinline]] long double fscale_floor(long double x, int exp) noexcept;
}
