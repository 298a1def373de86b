// SPDX-License-Identifier: MIT
// Where a dynamically linked program's ldexpl binds. The names are versioned on both sides: this
// library defines ldexpl@@LDEXPL_1.0, the C library's libm (and libc.so.6 itself) ldexpl@@GLIBC_2.2.5
// on x86_64 and ldexpl@@GLIBC_2.0 on i386. The static linker resolves the program's reference to the
// first shared library on its command line that defines the name, and records that library's
// version in the program:
// - linked with -lldexpl ahead of -lm, the program asks for ldexpl@LDEXPL_1.0, which only this
//   library defines, so it binds here whatever the load order: also with libm preloaded, which
//   puts libm's ldexpl first in the search order (`preloaded_libm_first`);
// - linked with -lm ahead of -lldexpl, the program asks for ldexpl@GLIBC_2.x and binds to the
//   first loaded object that defines that version: libm here, also with this library preloaded
//   (libc.so.6, which defines it too, would take it if preloaded ahead of libm); __ldexpl, which
//   the C library does not export, still binds here.
// Run as: versioned_binding EXPECTED_OBJECT [preloaded_libm_first], where EXPECTED_OBJECT is
// libldexpl.so or libm.so. Decided by the resolved addresses; nothing is called.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

// Both names as the C library's <math.h> declares them, so that ldexpl is a reference to the plain
// name: with <ldexpl.h> it would be one to __ldexpl.
#include <math.h>

typedef long double (*scaler)(long double, int);

// The object that defines the function at this address. Function and object pointers are moved
// by memcpy, which ISO C allows where a cast between them is not.
static const char* defined_in(scaler function) {
  void* address = NULL;
  memcpy(&address, &function, sizeof address);
  Dl_info info;
  return dladdr(address, &info) != 0 && info.dli_fname != NULL ? info.dli_fname : "(unknown)";
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fputs("usage: versioned_binding EXPECTED_OBJECT [preloaded_libm_first]\n", stderr);
    return 2;
  }
  const char* expected_object = argv[1];
  if (argc == 3) {
    // The first definition of the plain name in the search order: libm's, if the preload took.
    const void* found = dlsym(RTLD_DEFAULT, "ldexpl");
    scaler first = NULL;
    memcpy(&first, &found, sizeof first);
    const char* first_object = first != NULL ? defined_in(first) : "(none)";
    if (strstr(first_object, "libm.so") == NULL) {
      fprintf(stderr, "the preloaded libm does not come first: ldexpl is found in %s\n", first_object);
      return 1;
    }
  }
  // What the program's own references bound to.
  volatile scaler standard = ldexpl;
  volatile scaler strong = __ldexpl;
  const char* standard_object = defined_in(standard);
  const char* strong_object = defined_in(strong);
  if (strstr(standard_object, expected_object) == NULL) {
    fprintf(stderr, "ldexpl bound to %s, not to %s\n", standard_object, expected_object);
    return 1;
  }
  if (strstr(strong_object, "libldexpl.so") == NULL) {
    fprintf(stderr, "__ldexpl bound to %s, not to libldexpl\n", strong_object);
    return 1;
  }
  printf("ldexpl bound to %s, __ldexpl to %s\n", standard_object, strong_object);
  return 0;
}
