/* SPDX-License-Identifier: MIT */
/* Built with MemorySanitizer: calls ldexpl with an argument whose bits MemorySanitizer takes for
   uninitialised, as a program that forgot to set x would. Run as `poisoned_argument common` (a
   normal x and a normal result, which the written-out entry point takes, where no
   instrumentation looks) or `poisoned_argument scaling` (a subnormal x, which the instrumented
   scaling reads): MemorySanitizer reports the second alone. */
#include <sanitizer/msan_interface.h>
#include <stdio.h>
#include <string.h>

#include <ldexpl.h>

int main(int argc, char** argv) {
  if (argc != 2 || (strcmp(argv[1], "common") != 0 && strcmp(argv[1], "scaling") != 0)) {
    fputs("usage: poisoned_argument common|scaling\n", stderr);
    return 2;
  }
  const int scaling = strcmp(argv[1], "scaling") == 0;
  /* 1.5, or the smallest subnormal. */
  long double x = scaling ? 0x1p-16445L : 1.5L;
  __msan_poison(&x, sizeof x);
  volatile long double result = ldexpl(x, 3);
  (void)result;
  puts("no report");
  return 0;
}
