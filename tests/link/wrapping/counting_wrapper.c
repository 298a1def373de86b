/* SPDX-License-Identifier: MIT */
/* A wrapper of both names for ld's --wrap=__ldexpl --wrap=ldexpl: it counts the calls and hands
   each to the library's __ldexpl. Written without <ldexpl.h>, which would rename the names it
   defines and calls. */
long double __real___ldexpl(long double x, int exp);
long double __wrap___ldexpl(long double x, int exp);
long double __wrap_ldexpl(long double x, int exp);

int calls_seen = 0;

long double __wrap___ldexpl(long double x, int exp) {
  ++calls_seen;
  return __real___ldexpl(x, exp);
}

long double __wrap_ldexpl(long double x, int exp) {
  ++calls_seen;
  return __real___ldexpl(x, exp);
}
