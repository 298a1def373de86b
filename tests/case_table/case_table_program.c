/* SPDX-License-Identifier: MIT */
/* Built against this library as another program would be (with musl, or by a consumer's
   compiler, linker and link-time optimisation): every case of the MPFR model's table, called
   directly by both names as a program calls them and through pointers to both, checking bits,
   errno and flags in all four rounding modes; and that ldexpl and __ldexpl are this library's code,
   not the C library's. The directly called ldexpl is the one <ldexpl.h> declares: a check of the
   program's binary says where its call binds before this program runs. Compiled as C++ (by
   g++ -x c++, or copied to a .cpp file), it also calls std::ldexp(long double, int), which libstdc++
   returns as __builtin_ldexpl: a call that GCC and clang do not always name as they name ldexpl. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <errno.h>
#include <fenv.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifdef LDEXPL_DYNAMIC
#include <dlfcn.h>
#endif

#ifdef __cplusplus
#include <cmath>
#endif

#include <ldexpl.h>

struct scaling_case {
  uint16_t sign_and_exponent;
  uint64_t significand;
  int exp;
  int rounding;
  uint16_t result_sign_and_exponent;
  uint64_t result_significand;
  int range_error;
  int flags;
};

#include "cases.h"

static const int ROUNDING[] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
static const int SENTINEL = 12345;

static long double from_bits(uint16_t sign_and_exponent, uint64_t significand) {
  long double x = 0.0L;
  memcpy(&x, &significand, sizeof significand);
  memcpy((unsigned char*)&x + 8, &sign_and_exponent, sizeof sign_and_exponent);
  return x;
}

typedef long double (*entry_point)(long double, int);

/* How a case is called: through the pointer, or directly by one of the names. */
enum call { through_pointer, ldexpl_by_name, strong_name_by_name, std_ldexp_by_name };

static long double called(enum call how, entry_point scale, long double x, int exp) {
  switch (how) {
    case ldexpl_by_name:
      return ldexpl(x, exp);
    case strong_name_by_name:
      return __ldexpl(x, exp);
    case std_ldexp_by_name:
#ifdef __cplusplus
      return std::ldexp(x, exp);
#else
      break;
#endif
    case through_pointer:
      break;
  }
  return scale(x, exp);
}

static int check(const char* name, enum call how, entry_point scale, const struct scaling_case* c) {
  const long double x = from_bits(c->sign_and_exponent, c->significand);
  long double result;
  uint64_t significand;
  uint16_t sign_and_exponent;
  int flags;
  int errno_after;
  fesetround(ROUNDING[c->rounding]);
  feclearexcept(FE_ALL_EXCEPT);
  errno = SENTINEL;
  result = called(how, scale, x, c->exp);
  flags = fetestexcept(FE_ALL_EXCEPT);
  errno_after = errno;
  fesetround(FE_TONEAREST);
  memcpy(&significand, &result, sizeof significand);
  memcpy(&sign_and_exponent, (unsigned char*)&result + 8, sizeof sign_and_exponent);
  if (significand == c->result_significand && sign_and_exponent == c->result_sign_and_exponent && flags == c->flags &&
      errno_after == (c->range_error ? ERANGE : SENTINEL)) {
    return 0;
  }
  fprintf(stderr,
          "%s(%04X:%016llX, %d) rounding %d: %04X:%016llX errno=%d flags=0x%x, want %04X:%016llX errno=%d "
          "flags=0x%x\n",
          name, c->sign_and_exponent, (unsigned long long)c->significand, c->exp, c->rounding, sign_and_exponent,
          (unsigned long long)significand, errno_after, flags, c->result_sign_and_exponent,
          (unsigned long long)c->result_significand, c->range_error ? ERANGE : SENTINEL, c->flags);
  return 1;
}

#ifdef LDEXPL_DYNAMIC
/* The object that defines the function at this address. The pointer is moved by memcpy, which ISO C
   allows where a cast from a function pointer to an object pointer is not. */
static const char* defining_object(entry_point function) {
  void* address = NULL;
  Dl_info info;
  memcpy(&address, &function, sizeof address);
  return dladdr(address, &info) != 0 ? info.dli_fname : "";
}
#endif

int main(void) {
  size_t i;
  int wrong = 0;
  /* Through pointers the compiler cannot see, so that every call is a real one. */
  volatile entry_point strong = &__ldexpl;
  volatile entry_point alias = &ldexpl;
  if (strong != alias) {
    fputs("ldexpl is not this library's alias of __ldexpl (the C library's took its place)\n", stderr);
    return 1;
  }
#ifdef LDEXPL_DYNAMIC
  if (strstr(defining_object(strong), "libldexpl.so") == NULL || strstr(defining_object(alias), "libldexpl.so") == NULL) {
    fputs("__ldexpl or ldexpl does not resolve into libldexpl.so\n", stderr);
    return 1;
  }
#endif
  for (i = 0; i < sizeof CASES / sizeof CASES[0]; ++i) {
    wrong += check("__ldexpl", through_pointer, strong, &CASES[i]);
    wrong += check("ldexpl", through_pointer, alias, &CASES[i]);
    wrong += check("ldexpl called by name", ldexpl_by_name, alias, &CASES[i]);
    wrong += check("__ldexpl called by name", strong_name_by_name, alias, &CASES[i]);
#ifdef __cplusplus
    wrong += check("std::ldexp", std_ldexp_by_name, alias, &CASES[i]);
#endif
  }
  printf("%zu cases, each by both names%s and through pointers to both: %d wrong\n", sizeof CASES / sizeof CASES[0],
#ifdef __cplusplus
         " and std::ldexp",
#else
         "",
#endif
         wrong);
  return wrong == 0 ? 0 : 1;
}
