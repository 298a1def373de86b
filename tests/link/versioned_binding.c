// SPDX-License-Identifier: MIT
// Run with the C library's libm preloaded, which defines ldexpl too and so comes first in the
// search order: this program, linked with -lldexpl -lm, still gets this library's ldexpl,
// because it asks for ldexpl@LDEXPL_1.0. Decided by the resolved addresses; nothing is called.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <ldexpl.h>

typedef long double (*scaler)(long double, int);

// The object that defines the function at this address. Function and object pointers are moved
// by memcpy, which ISO C allows where a cast between them is not.
static const char* defined_in(scaler function) {
  void* address = NULL;
  memcpy(&address, &function, sizeof address);
  Dl_info info;
  return dladdr(address, &info) != 0 && info.dli_fname != NULL ? info.dli_fname : "(unknown)";
}

int main(void) {
  // The first definition of the plain name in the search order: libm's, if the preload took.
  const void* found = dlsym(RTLD_DEFAULT, "ldexpl");
  scaler first = NULL;
  memcpy(&first, &found, sizeof first);
  const char* first_object = first != NULL ? defined_in(first) : "(none)";
  if (strstr(first_object, "libm.so") == NULL) {
    fprintf(stderr, "the preloaded libm does not come first: ldexpl is found in %s\n", first_object);
    return 1;
  }
  // What the program's own references bound to.
  volatile scaler standard = ldexpl;
  volatile scaler strong = __ldexpl;
  const char* standard_object = defined_in(standard);
  const char* strong_object = defined_in(strong);
  if (strstr(standard_object, "libldexpl.so") == NULL || strstr(strong_object, "libldexpl.so") == NULL) {
    fprintf(stderr, "ldexpl bound to %s and __ldexpl to %s, not to libldexpl\n", standard_object, strong_object);
    return 1;
  }
  if (standard != strong) {
    fputs("ldexpl and __ldexpl bound to different code\n", stderr);
    return 1;
  }
  printf("ldexpl and __ldexpl bound to %s; the preloaded %s defines the unversioned ldexpl\n", standard_object,
         first_object);
  return 0;
}
