/* SPDX-License-Identifier: MIT */
/* A program's own definitions of both names, which take every call in place of the library's:
   they count the calls and give x + exp, a value the library would not. Written without
   <ldexpl.h>, under which a definition of ldexpl would define __ldexpl. */
long double __ldexpl(long double x, int exp);
long double ldexpl(long double x, int exp);

int calls_seen = 0;

long double __ldexpl(long double x, int exp) {
  ++calls_seen;
  return x + exp;
}

long double ldexpl(long double x, int exp) {
  ++calls_seen;
  return x + exp;
}
