// SPDX-License-Identifier: MIT
// Typed view of the x87 80-bit extended format: sign, biased exponent, explicit integer bit and
// significand, read from and written to a long double's first ten bytes without any x87 operation.
#pragma once

#include <cstdint>
#include <cstring>

namespace extended {

#if defined(__SSE__)
#define EXTENDED_VECTOR_CLOBBERS "xmm0", "xmm1"
#else
#define EXTENDED_VECTOR_CLOBBERS
#endif

inline constexpr std::uint32_t EXPONENT_BIAS = 16383;
inline constexpr std::uint32_t MAX_BIASED_EXPONENT = 0x7fff;  // infinities and NaNs
inline constexpr std::uint32_t MAX_FINITE_BIASED_EXPONENT = MAX_BIASED_EXPONENT - 1;
inline constexpr std::uint16_t SIGN_BIT = 0x8000;
inline constexpr std::uint64_t INTEGER_BIT = std::uint64_t{1} << 63;
inline constexpr std::uint64_t QUIET_BIT = std::uint64_t{1} << 62;

// Byte layout in memory, on both i386 and x86_64: significand at offset 0, sign and exponent at
// offset 8; whatever follows is padding and is never read.
inline constexpr std::size_t SIGN_AND_EXPONENT_OFFSET = 8;

// A long double where a caller put it in memory: an x86_64 caller whose stack is 8 bytes off the
// ABI's alignment passes one 8 bytes off its own 16. Declared with the alignment it may have, so
// that a reference bound to it promises no more to GCC (clang keeps 16 whatever the declaration
// says); it is read as bytes or by FLD m80, which need none.
#if defined(__x86_64__)
using PassedLongDouble = long double __attribute__((aligned(8)));
#else
using PassedLongDouble = long double;
#endif

class ExtendedBits {
 public:
  // The fields in the order the format is written, most significant first.
  constexpr ExtendedBits(std::uint16_t sign_and_exponent, std::uint64_t significand) noexcept
      : significand_(significand), sign_and_exponent_(sign_and_exponent) {}

  // Reads the two fields with the widths the caller stored them with, so the loads forward
  // from the stores that put x in memory.
  static ExtendedBits of(const PassedLongDouble& x) noexcept {
    std::uint64_t low = 0;   // the significand
    std::uint16_t high = 0;  // sign and biased exponent
    std::memcpy(&low, &x, sizeof low);
    std::memcpy(&high, reinterpret_cast<const unsigned char*>(&x) + SIGN_AND_EXPONENT_OFFSET, sizeof high);
    return {high, low};
  }

  // Writes the ten bytes of the format into x; its padding is left as it was.
  void store(long double& x) const noexcept {
    std::memcpy(&x, &significand_, sizeof significand_);
    std::memcpy(reinterpret_cast<unsigned char*>(&x) + SIGN_AND_EXPONENT_OFFSET, &sign_and_exponent_,
                sizeof sign_and_exponent_);
  }

  // Sixteen bytes of their own that a value is put together in and loaded from: more than an
  // i386 long double, so that a 16-byte store writes nothing past one. Declared `uninitialized`
  // where it is a local, which the stores below write whole (doc/design.md, on
  // -ftrivial-auto-var-init).
  struct Slot {
    std::uint64_t low;
    std::uint64_t high;
  };

  // The value, returned in an x87 register: loaded with FLD m80 from one 16-byte store where the
  // build has SSE2, otherwise from the ten bytes written by integer stores.
  [[nodiscard]] long double value() const noexcept {
    __attribute__((uninitialized)) Slot slot;  // NOLINT(cppcoreguidelines-pro-type-member-init)
#if defined(__SSE2__)
    store_by_vector(slot);
#else
    store_by_integers(slot);
#endif
    return loaded_from(slot);
  }

  // The ten bytes of the format written by integer stores, the rest of the slot left as it was.
  void store_by_integers(Slot& slot) const noexcept {
    slot.low = significand_;
    std::memcpy(&slot.high, &sign_and_exponent_, sizeof sign_and_exponent_);
  }

  // The slot written by one 16-byte store, which the FLD m80 of loaded_from forwards from; from
  // narrower stores it would wait until all had reached the cache. Needs a CPU with SSE2: a build
  // without it calls this only where CPUID has reported SSE2. The vector work is written out with
  // the store: no vector value is left to the compiler, which would spill it with an aligned store,
  // nor is the store an aligned one. On x86_64 the word is inserted beside the significand (PINSRW)
  // rather than moved into a vector register of its own and unpacked: one transfer fewer. A build
  // without SSE has no vector register of its own to tell of the clobber, and the ABI leaves them
  // all to the callee.
  void store_by_vector(Slot& slot) const noexcept {
#if defined(__x86_64__)
    __asm__(
        "movq %1, %%xmm0\n\t"
        "pinsrw $4, %k2, %%xmm0\n\t"
        "movdqu %%xmm0, %0"
        : "=m"(slot)
        : "r"(significand_), "r"(std::uint32_t{sign_and_exponent_})
        : "xmm0");
#else
    __asm__(
        "movd %1, %%xmm0\n\t"
        "movd %2, %%xmm1\n\t"
        "punpckldq %%xmm1, %%xmm0\n\t"
        "pinsrw $4, %3, %%xmm0\n\t"
        "movdqu %%xmm0, %0"
        : "=m"(slot)
        : "r"(static_cast<std::uint32_t>(significand_)), "r"(static_cast<std::uint32_t>(significand_ >> 32U)),
          "r"(std::uint32_t{sign_and_exponent_})
        : EXTENDED_VECTOR_CLOBBERS);
#endif
  }

  // FLD m80 of a slot written by one of the above.
  [[nodiscard]] static long double loaded_from(const Slot& slot) noexcept {
    __attribute__((uninitialized)) long double x;  // NOLINT(cppcoreguidelines-init-variables)
    __asm__("fldt %1" : "=t"(x) : "m"(slot));
    return x;
  }

  [[nodiscard]] constexpr std::uint64_t significand() const noexcept { return significand_; }
  [[nodiscard]] constexpr std::uint16_t sign_and_exponent() const noexcept { return sign_and_exponent_; }
  [[nodiscard]] constexpr bool sign() const noexcept { return (sign_and_exponent_ & SIGN_BIT) != 0; }
  [[nodiscard]] constexpr std::uint32_t biased_exponent() const noexcept {
    return sign_and_exponent_ & MAX_BIASED_EXPONENT;
  }
  [[nodiscard]] constexpr bool integer_bit() const noexcept { return (significand_ & INTEGER_BIT) != 0; }
  [[nodiscard]] constexpr std::uint64_t fraction() const noexcept { return significand_ & ~INTEGER_BIT; }

  // Zeros, subnormals and pseudo-denormals (exponent field 0, any integer bit) and normals.
  // Infinities, NaNs and the encodings the x87 rejects as operands (unnormals, pseudo-zeros,
  // pseudo-infinities, pseudo-NaNs) are not.
  [[nodiscard]] constexpr bool is_finite() const noexcept {
    return biased_exponent() != MAX_BIASED_EXPONENT && (integer_bit() || biased_exponent() == 0);
  }
  [[nodiscard]] constexpr bool is_zero() const noexcept { return biased_exponent() == 0 && significand_ == 0; }
  [[nodiscard]] constexpr bool is_infinity() const noexcept {
    return biased_exponent() == MAX_BIASED_EXPONENT && significand_ == INTEGER_BIT;
  }
  [[nodiscard]] constexpr bool is_normal() const noexcept {
    return biased_exponent() != 0 && biased_exponent() != MAX_BIASED_EXPONENT && integer_bit();
  }

  [[nodiscard]] constexpr ExtendedBits with_biased_exponent(std::uint32_t biased_exponent) const noexcept {
    return {static_cast<std::uint16_t>((sign_and_exponent_ & SIGN_BIT) | biased_exponent), significand_};
  }

  friend constexpr bool operator==(const ExtendedBits&, const ExtendedBits&) = default;

 private:
  std::uint64_t significand_;
  std::uint16_t sign_and_exponent_;
};

}  // namespace extended
