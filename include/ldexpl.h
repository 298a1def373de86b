/* ldexpl: scale an x87 extended-precision value by a power of two.
   Declares the two entry points; the declarations match the C library's <math.h>. */
#ifndef LDEXPL_H
#define LDEXPL_H

#ifdef __cplusplus
#define LDEXPL_NOEXCEPT noexcept
extern "C" {
#else
#define LDEXPL_NOEXCEPT
#endif

/* x * 2^exp, rounded once in the current rounding mode. Infinities, NaNs and zeros come back
   unchanged. A result that overflows to an infinity or underflows to zero stores ERANGE in
   errno; errno is left alone otherwise. */
long double __ldexpl(long double x, int exp) LDEXPL_NOEXCEPT;

/* Weak alias of __ldexpl: a strong ldexpl elsewhere in a static link takes precedence. */
long double ldexpl(long double x, int exp) LDEXPL_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#undef LDEXPL_NOEXCEPT

#endif
